// The password change of the signed-in author, over real sockets behind the real access gate.
#include "internal/services/handler/admin/user.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "internal/services/handler/admin/testing/site.h"
#include "jwt/jwt.h"

namespace {

using admin::testing::Describe;
using admin::testing::Fields;
using admin::testing::kAuthor;
using admin::testing::kAuthorPassword;
using admin::testing::UrlEncoded;

// The form is shown and submitted at this one path, so GET and POST in the tests differ by method
// alone.
constexpr const char* kPage = "/admin/user/change-password";

// GoogleTest constructs a new fixture, and with it a new Site, for each TEST_F, so no test may
// count on a cookie or password left by another.
class ChangePasswordTest : public ::testing::Test {
 protected:
  // Read beside the pool, so that it adds nothing to the statements the handler sent.
  std::string StoredHash() const {
    // user is a reserved word in SQL, hence the double quotes around the table name.
    return site_.db.QueryValue("SELECT password FROM \"user\" WHERE username = 'author'");
  }

  admin::testing::Site site_;
};

// A GET skips the POST branch of the handler, so both the form and the messages keep their empty
// defaults.
TEST_F(ChangePasswordTest, GetShowsAnEmptyForm) {
  const auto response = site_.Get(kPage);
  EXPECT_EQ(response.status, 200);
  const auto page = site_.Rendered();
  EXPECT_EQ(page.name, "admin/user_change_password");
  EXPECT_EQ(page.layout, "admin/_layout");
  // The whole data map is compared, so a key added to the page has to be added here too.
  EXPECT_EQ(Describe(page.data), R"({"errors": {}, "form": (OldPassword: "", NewPassword: ""), )"
                                 R"("section": "change_password", "title": "Изменение пароля"})");
}

TEST_F(ChangePasswordTest, RefusalsKeepTheStoredHash) {
  const std::string hash = StoredHash();
  // Without this stop, a query that found nothing would make the later comparisons pass on two
  // empty strings.
  ASSERT_FALSE(hash.empty());
  // The first three forms fail the validator, so CheckPasswords is not reached. The last one gets
  // past both: "new secret" has 3 + 1 + 6 = 10 characters, exactly the minimum, so only the
  // comparison with the stored hash can refuse it.
  const struct Case {
    const char* name;
    Fields fields;
    std::string errors;
    // Statements expected from one POST: 0 when the form is refused before the user is looked up,
    // 1 when users->Get has to fetch the stored hash. The zeros also require that the access gate
    // itself sends none.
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
    // A failed EXPECT does not end the loop, so the trace tells which case it belongs to.
    SCOPED_TRACE(c.name);
    const auto response = site_.Post(kPage, UrlEncoded(c.fields));
    // A refusal renders the form again with status 200; a redirect would mean that the password
    // was changed.
    EXPECT_EQ(response.status, 200);
    const auto page = site_.Rendered();
    EXPECT_EQ(page.name, "admin/user_change_password");
    EXPECT_EQ(Describe(page.data.Get("errors")), c.errors);
    EXPECT_EQ(Describe(page.data.Get("form")), R"((OldPassword: "", NewPassword: ""))")
        << "passwords are never written back into the page";
    EXPECT_EQ(page.data.Get("title").AsText(), "Изменение пароля");
    EXPECT_EQ(site_.statements->Take().size(), c.statements)
        << "the stored password is only checked for a valid form";
    // bcrypt salts each hash, so even storing the same password again would show up as a
    // difference here.
    EXPECT_EQ(StoredHash(), hash);
  }
}

// The new password is stored, and every token issued before is void: the one this browser held
// is replaced by a fresh one, so the author stays signed in here and nowhere else.
TEST_F(ChangePasswordTest, TheRightOldPasswordStoresTheNewHashAndVoidsOlderTokens) {
  // Taken before the POST, because it plays a second device whose token was issued before the
  // change.
  const std::string other_device = site_.AuthorCookie();
  // The new password has 12 characters in 23 bytes (11 Cyrillic letters of two bytes and a space),
  // inside both limits.
  const auto response = site_.Post(
      kPage, UrlEncoded({{"old_password", kAuthorPassword}, {"new_password", "Новый пароль"}}));
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.Header("Location"), "/admin");
  // Success answers with a redirect alone, so no view may have been rendered.
  EXPECT_TRUE(site_.views->Take().empty());
  const std::string hash = StoredHash();
  // The hash is verified rather than compared with an expected text, since its salt differs from
  // run to run.
  EXPECT_TRUE(site_.auth->IsCorrectPassword("Новый пароль", hash));
  EXPECT_FALSE(site_.auth->IsCorrectPassword(kAuthorPassword, hash));

  // Status 302 alone proves little, as a successful change answers with it too; the Location tells
  // the login page from "/admin".
  const auto replayed = site_.Send("GET", kPage, std::nullopt, other_device);
  EXPECT_EQ(replayed.status, 302) << "a token from before the change";
  EXPECT_EQ(replayed.Header("Location"), "/admin/login");
  // A missing header becomes an empty string, which fails the prefix check below and ends the test
  // there.
  const std::string set_cookie = response.Header("Set-Cookie").value_or("");
  ASSERT_TRUE(set_cookie.starts_with(std::string(admin::testing::kCookieName) + "="));
  // A browser sends back only the name=value pair, so everything from the first semicolon on, the
  // attributes, is cut off before the cookie is replayed.
  EXPECT_EQ(
      site_.Send("GET", kPage, std::nullopt, set_cookie.substr(0, set_cookie.find(';'))).status,
      200)
      << "the fresh token of this browser";
  EXPECT_TRUE(site_.errors->Take().empty());
}

// What a new password must be, checked before the stored one is even read: at least ten
// characters, at most the 72 bytes bcrypt reads, UTF-8 without NUL. An old password that breaks
// the last rules cannot be the stored one.
TEST_F(ChangePasswordTest, ANewPasswordOutsideTheRulesIsRefusedWithItsReason) {
  const std::string hash = StoredHash();
  // The bodies are already encoded, so that %00 and %ff reach the handler as raw bytes; a plus
  // stands for a space. Nine Cyrillic letters take 18 bytes, so this case would pass if bytes were
  // counted instead of characters. The 73 letters are one byte over the limit. "long enough" has
  // 11 characters, which leaves the NUL in the old password as the sole reason for refusing the
  // last case.
  const struct Case {
    const char* name;
    std::string body;
    std::string errors;
  } cases[] = {
      {"nine characters", "old_password=correct+horse&new_password=123456789",
       R"({"ChangePasswordForm.NewPassword": "NewPassword должен содержать минимум 10 символов"})"},
      {"nine Cyrillic letters",
       "old_password=correct+horse&new_password="
       "%D0%B0%D0%B1%D0%B2%D0%B3%D0%B4%D0%B5%D0%B6%D0%B7%D0%B8",
       R"({"ChangePasswordForm.NewPassword": "NewPassword должен содержать минимум 10 символов"})"},
      {"73 bytes", "old_password=correct+horse&new_password=" + std::string(73, 'p'),
       R"x({"ChangePasswordForm.NewPassword": "NewPassword должен занимать не больше 72 байт )x"
       R"x((буква кириллицы занимает два байта)"})x"},
      {"a NUL", "old_password=correct+horse&new_password=long+enough%00password",
       R"({"ChangePasswordForm.NewPassword": "NewPassword содержит недопустимые символы"})"},
      {"not UTF-8", "old_password=correct+horse&new_password=long+enough+%ff",
       R"({"ChangePasswordForm.NewPassword": "NewPassword содержит недопустимые символы"})"},
      {"an old password with a NUL", "old_password=correct%00horse&new_password=long+enough",
       R"({"ChangePasswordForm.OldPassword": "Неверный старый пароль"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response =
        site_.Post(kPage, admin::testing::Body{"application/x-www-form-urlencoded", c.body});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(Describe(site_.Rendered().data.Get("errors")), c.errors);
    // This covers the old password with a NUL as well: it gets the same message as a wrong one,
    // but without the query that a wrong one costs.
    EXPECT_TRUE(site_.statements->Take().empty()) << "nothing read, nothing stored";
    EXPECT_TRUE(site_.errors->Take().empty());
    EXPECT_EQ(StoredHash(), hash);
  }
}

}  // namespace
