// The password change of the signed-in author, over real sockets behind the real access gate.
#include "internal/services/handler/admin/user.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "internal/services/handler/admin/testing/site.h"
#include "jwt/jwt.h"

namespace {

using admin_testing::Describe;
using admin_testing::Fields;
using admin_testing::kAuthor;
using admin_testing::kAuthorPassword;
using admin_testing::UrlEncoded;

constexpr const char* kPage = "/admin/user/change-password";

class ChangePasswordTest : public ::testing::Test {
 protected:
  // Read beside the pool, so that it adds nothing to the statements the handler sent.
  std::string StoredHash() const {
    return site_.db.QueryValue("SELECT password FROM \"user\" WHERE username = 'author'");
  }

  admin_testing::Site site_;
};

TEST_F(ChangePasswordTest, GetShowsAnEmptyForm) {
  const auto response = site_.Get(kPage);
  EXPECT_EQ(response.status, 200);
  const auto page = site_.Rendered();
  EXPECT_EQ(page.name, "admin/user_change_password");
  EXPECT_EQ(page.layout, "admin/_layout");
  EXPECT_EQ(Describe(page.data), R"({"errors": {}, "form": (OldPassword: "", NewPassword: ""), )"
                                 R"("section": "change_password", "title": "Изменение пароля"})");
}

TEST_F(ChangePasswordTest, RefusalsKeepTheStoredHash) {
  const std::string hash = StoredHash();
  ASSERT_FALSE(hash.empty());
  const struct Case {
    const char* name;
    Fields fields;
    std::string errors;
    std::size_t statements;
  } cases[] = {
      {"empty old password",
       {{"old_password", ""}, {"new_password", "new secret"}},
       R"({"ChangePasswordForm.OldPassword": "OldPassword обязательное поле"})",
       0},
      {"no new password",
       {{"old_password", kAuthorPassword}},
       R"({"ChangePasswordForm.NewPassword": "NewPassword обязательное поле"})",
       0},
      {"nothing sent",
       {},
       R"({"ChangePasswordForm.NewPassword": "NewPassword обязательное поле", )"
       R"("ChangePasswordForm.OldPassword": "OldPassword обязательное поле"})",
       0},
      {"wrong old password",
       {{"old_password", "not it"}, {"new_password", "new secret"}},
       R"({"ChangePasswordForm.OldPassword": "Неверный старый пароль"})",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = site_.Post(kPage, UrlEncoded(c.fields));
    EXPECT_EQ(response.status, 200);
    const auto page = site_.Rendered();
    EXPECT_EQ(page.name, "admin/user_change_password");
    EXPECT_EQ(Describe(page.data.Get("errors")), c.errors);
    EXPECT_EQ(Describe(page.data.Get("form")), R"((OldPassword: "", NewPassword: ""))")
        << "passwords are never written back into the page";
    EXPECT_EQ(page.data.Get("title").AsText(), "Изменение пароля");
    EXPECT_EQ(site_.statements->Take().size(), c.statements)
        << "the stored password is only checked for a valid form";
    EXPECT_EQ(StoredHash(), hash);
  }
}

TEST_F(ChangePasswordTest, TheRightOldPasswordStoresTheNewHash) {
  const auto response =
      site_.Post(kPage, UrlEncoded({{"old_password", kAuthorPassword}, {"new_password", "Новый"}}));
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.Header("Location"), "/admin");
  EXPECT_TRUE(site_.views->Take().empty());
  const std::string hash = StoredHash();
  EXPECT_TRUE(site_.auth->IsCorrectPassword("Новый", hash));
  EXPECT_FALSE(site_.auth->IsCorrectPassword(kAuthorPassword, hash));

  // The token issued before stays valid.
  EXPECT_EQ(site_.Get(kPage).status, 200);
}

// A token the gate accepts but that names no existing user by text is an internal error.
TEST_F(ChangePasswordTest, ATokenWithoutItsUserFails) {
  const std::int64_t exp = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count() +
                           60;
  const struct Case {
    const char* name;
    nlohmann::json claims;
  } cases[] = {
      {"a user who no longer exists", {{"exp", exp}, {"name", "gone"}}},
      {"no name claim", {{"exp", exp}}},
      {"a name that is not text", {{"exp", exp}, {"name", 42}}},
  };
  const std::string hash = StoredHash();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto token = jwt::Sign(c.claims, admin_testing::kSecretKey);
    ASSERT_TRUE(token);
    const auto response =
        site_.Send("POST", kPage,
                   UrlEncoded({{"old_password", kAuthorPassword}, {"new_password", "new secret"}}),
                   std::string(admin_testing::kCookieName) + "=" + *token);
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(site_.errors->Take().size(), 1u);
    EXPECT_TRUE(site_.views->Take().empty());
    EXPECT_EQ(StoredHash(), hash);
  }
}

}  // namespace
