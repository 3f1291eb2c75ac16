// Signing in and out over real sockets, against the stored user and the real access gate.
#include "internal/services/handler/admin/auth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "http/http_date.h"
#include "internal/services/handler/admin/testing/site.h"
#include "jwt/jwt.h"

namespace {

using admin_testing::Describe;
using admin_testing::Fields;
using admin_testing::kAuthor;
using admin_testing::kAuthorPassword;
using admin_testing::kCookieName;
using admin_testing::Multipart;
using admin_testing::UrlEncoded;
using Clock = std::chrono::system_clock;

// One Set-Cookie value: name, value and the attributes by lower-case name ("" for flags).
struct SetCookie {
  std::string name;
  std::string value;
  std::map<std::string, std::string> attributes;
};

SetCookie ParseSetCookie(const std::string& header) {
  SetCookie cookie;
  std::size_t start = 0;
  bool first = true;
  while (start <= header.size()) {
    std::size_t end = header.find("; ", start);
    if (end == std::string::npos) end = header.size();
    const std::string piece = header.substr(start, end - start);
    const std::size_t eq = piece.find('=');
    std::string name = piece.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : piece.substr(eq + 1);
    if (first) {
      cookie.name = name;
      cookie.value = value;
      first = false;
    } else {
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      cookie.attributes[name] = value;
    }
    start = end + 2;
  }
  return cookie;
}

std::int64_t Seconds(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Counts the password checks the sign-in handler asks for, and passes them on.
class CountingAuth final : public admin::AuthService {
 public:
  explicit CountingAuth(std::shared_ptr<admin::AuthService> real) : real_(std::move(real)) {}
  bool IsCorrectPassword(std::string_view password, std::string_view hash) const override {
    ++checks;
    return real_->IsCorrectPassword(password, hash);
  }
  errors::Result<std::string> GeneratePasswordHash(std::string_view password) const override {
    return real_->GeneratePasswordHash(password);
  }
  errors::Result<std::string> GenerateToken(const models::User& user) const override {
    return real_->GenerateToken(user);
  }
  errors::Result<admin::TokenClaims> GetClaims(const http::Context& ctx) const override {
    return real_->GetClaims(ctx);
  }
  mutable std::atomic<int> checks = 0;

 private:
  std::shared_ptr<admin::AuthService> real_;
};

class LoginTest : public ::testing::Test {
 protected:
  std::shared_ptr<CountingAuth> counting_;
  admin_testing::Site site_{{.wrapAuth = [this](std::shared_ptr<admin::AuthService> real) {
    counting_ = std::make_shared<CountingAuth>(std::move(real));
    return counting_;
  }}};
};

TEST_F(LoginTest, GetShowsTheBareSignInPage) {
  for (const auto& cookie : {std::optional<std::string>(), std::optional(site_.AuthorCookie())}) {
    SCOPED_TRACE(cookie ? "with a valid token" : "without a token");
    const auto response = site_.Send("GET", "/admin/login", std::nullopt, cookie);
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(response.Header("Set-Cookie"));
    const auto page = site_.Rendered();
    EXPECT_EQ(page.name, "admin/login");
    EXPECT_EQ(page.layout, "") << "the sign-in page is a document of its own";
    EXPECT_EQ(Describe(page.data), R"({"form": (Username: "", Password: ""), "hasErrors": false})");
  }
}

// Nothing on the page tells a wrong password from an unknown user or a missing field; an
// unknown user costs a password check all the same, so the answer time does not tell either.
TEST_F(LoginTest, EveryFailureGivesTheSamePage) {
  const struct Case {
    const char* name;
    Fields fields;
    std::string shownUsername;
    std::size_t statements;
    int passwordChecks;
  } cases[] = {
      {"empty user name", {{"username", ""}, {"password", kAuthorPassword}}, "", 0, 0},
      {"no password field", {{"username", kAuthor}}, kAuthor, 0, 0},
      {"empty password", {{"username", kAuthor}, {"password", ""}}, kAuthor, 0, 0},
      {"unknown user", {{"username", "nobody"}, {"password", kAuthorPassword}}, "nobody", 1, 1},
      {"user name in another case",
       {{"username", "Author"}, {"password", kAuthorPassword}},
       "Author",
       1,
       1},
      {"wrong password", {{"username", kAuthor}, {"password", "wrong"}}, kAuthor, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    counting_->checks = 0;
    const auto response = site_.Send("POST", "/admin/login", UrlEncoded(c.fields));
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(response.Header("Set-Cookie"));
    const auto page = site_.Rendered();
    EXPECT_EQ(page.name, "admin/login");
    EXPECT_EQ(Describe(page.data), "{\"form\": (Username: \"" + c.shownUsername +
                                       "\", Password: \"\"), \"hasErrors\": true}")
        << "the password typed is never sent back";
    EXPECT_EQ(site_.statements->Take().size(), c.statements);
    EXPECT_EQ(counting_->checks, c.passwordChecks);
  }
}

TEST_F(LoginTest, SuccessSetsTheTokenCookieAndRedirects) {
  for (const auto& body :
       {UrlEncoded({{"username", kAuthor}, {"password", kAuthorPassword}}),
        Multipart({{"username", kAuthor}, {"password", kAuthorPassword}, {"remember", "on"}})}) {
    SCOPED_TRACE(body.content_type);
    const auto before = Seconds(Clock::now());
    const auto response = site_.Send("POST", "/admin/login", body);
    const auto after = Seconds(Clock::now());
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.Header("Location"), "/admin");
    EXPECT_TRUE(site_.views->Take().empty());
    ASSERT_EQ(response.HeaderCount("Set-Cookie"), 1u);
    SetCookie cookie = ParseSetCookie(*response.Header("Set-Cookie"));
    EXPECT_EQ(cookie.name, kCookieName);
    EXPECT_EQ(cookie.attributes["path"], "/");
    EXPECT_EQ(cookie.attributes["samesite"], "Lax");
    EXPECT_TRUE(cookie.attributes.contains("httponly"));
    for (const char* absent : {"secure", "domain", "max-age"}) {
      EXPECT_FALSE(cookie.attributes.contains(absent)) << absent;
    }
    const auto expires = http::ParseHttpDate(cookie.attributes["expires"]);
    ASSERT_TRUE(expires) << cookie.attributes["expires"];
    const std::int64_t expiry = Seconds(*expires);
    EXPECT_GE(expiry, before + admin_testing::kLifetime);
    EXPECT_LE(expiry, after + admin_testing::kLifetime);

    auto claims = jwt::Verify(cookie.value, admin_testing::kSecretKey, after);
    ASSERT_TRUE(claims) << claims.error().Text();
    EXPECT_EQ((*claims)["name"], kAuthor);
    EXPECT_LE(std::abs((*claims)["exp"].get<std::int64_t>() - expiry), 1);

    // The cookie opens the administration area.
    const auto inside =
        site_.Send("GET", "/admin/", std::nullopt, cookie.name + "=" + cookie.value);
    EXPECT_EQ(inside.status, 200);
    EXPECT_EQ(site_.Rendered().name, "admin/article");
  }
}

TEST_F(LoginTest, AnUnreadableBodyIsAnError) {
  const auto response = site_.Send("POST", "/admin/login", admin_testing::Body{"text/plain", "x"});
  EXPECT_EQ(response.status, 422);
  EXPECT_TRUE(site_.views->Take().empty());
  EXPECT_TRUE(site_.statements->Take().empty());
}

TEST_F(LoginTest, SignOutExpiresTheCookieWhateverTheMethod) {
  for (const char* method : {"GET", "POST", "DELETE"}) {
    SCOPED_TRACE(method);
    const auto before = Seconds(Clock::now());
    const auto response = site_.Send(method, "/admin/logout", std::nullopt, site_.AuthorCookie());
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.Header("Location"), "/admin/login");
    ASSERT_EQ(response.HeaderCount("Set-Cookie"), 1u);
    SetCookie cookie = ParseSetCookie(*response.Header("Set-Cookie"));
    EXPECT_EQ(cookie.name, kCookieName);
    EXPECT_EQ(cookie.value, "");
    EXPECT_EQ(cookie.attributes["path"], "/");
    EXPECT_EQ(cookie.attributes["samesite"], "Lax");
    const auto expires = http::ParseHttpDate(cookie.attributes["expires"]);
    ASSERT_TRUE(expires);
    EXPECT_LT(Seconds(*expires), before + 1) << "already expired when it arrives";
  }
}

}  // namespace
