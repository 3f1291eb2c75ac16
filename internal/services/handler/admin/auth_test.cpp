// Signing in and out over real sockets, against the stored user and the real access gate.
#include "internal/services/handler/admin/auth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "http/http_date.h"
#include "internal/services/handler/admin/testing/site.h"
#include "jwt/jwt.h"

namespace {

using admin::testing::Describe;
using admin::testing::Fields;
using admin::testing::kAuthor;
using admin::testing::kAuthorPassword;
using admin::testing::kCookieName;
using admin::testing::Multipart;
using admin::testing::UrlEncoded;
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
  errors::Result<admin::IssuedToken> IssueToken(std::string_view username,
                                                std::int64_t revoked_at) const override {
    return real_->IssueToken(username, revoked_at);
  }
  errors::Result<admin::TokenClaims> GetClaims(const std::any* user) const override {
    return real_->GetClaims(user);
  }
  mutable std::atomic<int> checks = 0;

 private:
  std::shared_ptr<admin::AuthService> real_;
};

// The sign-in throttle's clock, moved by hand; the site trusts 127.0.0.1 as its proxy, so that a
// test can be many clients with X-Forwarded-For.
class LoginTest : public ::testing::Test {
 protected:
  static admin::testing::Site::SignInOptions SignIn(std::atomic<std::int64_t>& now) {
    admin::testing::Site::SignInOptions options;
    options.throttle.per_client.now = [&now] { return now.load(); };
    options.throttle.per_account.now = [&now] { return now.load(); };
    options.throttle.per_account.free_failures = 12;  // 50 in the server: fewer bcrypt checks
    options.trustedProxies = {"127.0.0.1"};
    return options;
  }

  static std::string From(const std::string& client) {
    return "X-Forwarded-For: " + client + "\r\n";
  }

  http::testing::Response SignInAs(const std::string& password, const std::string& client) {
    return site_.Send("POST", "/admin/login",
                      UrlEncoded({{"username", kAuthor}, {"password", password}}), std::nullopt,
                      From(client));
  }

  // A fresh sign-in of the author: the cookie header's value ("name=token").
  std::string SignedInCookie(const std::string& client = "198.51.100.7") {
    const auto response = SignInAs(kAuthorPassword, client);
    EXPECT_EQ(response.status, 302) << response.body;
    const SetCookie cookie = ParseSetCookie(response.Header("Set-Cookie").value_or(""));
    return cookie.name + "=" + cookie.value;
  }

  int AdminStatus(const std::string& cookie) {
    const auto response = site_.Send("GET", "/admin/", std::nullopt, cookie);
    site_.views->Take();
    return response.status;
  }

  std::atomic<std::int64_t> now_{1'700'000'000};
  std::shared_ptr<CountingAuth> counting_;
  admin::testing::Site site_{{.wrapAuth =
                                  [this](std::shared_ptr<admin::AuthService> real) {
                                    counting_ = std::make_shared<CountingAuth>(std::move(real));
                                    return counting_;
                                  },
                              .siteTemplates = false},
                             SignIn(now_)};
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
    EXPECT_GE(expiry, before + admin::testing::kLifetime);
    EXPECT_LE(expiry, after + admin::testing::kLifetime);

    auto claims = jwt::Verify(cookie.value, admin::testing::kSecretKey, after);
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

// Where the author goes after signing in: back to the page of the administration area named by
// "next" (the editor's page after the session ran out), never anywhere else. The sign-in page
// carries the same value on into its form.
TEST_F(LoginTest, SignInGoesBackOnlyToAPageOfTheAdministrationArea) {
  const struct Case {
    const char* name;
    std::string next;
    bool followed;
  } cases[] = {
      {"the edit page", "/admin/article/edit/3", true},
      {"with query and fragment", "/admin/article/add?from=list#text", true},
      {"the area's root", "/admin/", true},
      {"escaped characters", "/admin/tag?q=%D0%B0%2F", true},
      {"empty", "", false},
      {"another site", "https://evil.example/admin/", false},
      {"scheme-relative", "//evil.example/admin/", false},
      {"a doubled slash inside", "/admin//evil.example", false},
      {"a backslash, read as a slash", "/admin/\\evil.example", false},
      {"backslash at the root", "/\\evil.example/admin/", false},
      {"script address", "javascript:alert(1)//admin/", false},
      {"outside the area", "/article/draft", false},
      {"a prefix, not the area", "/administrator", false},
      {"the area without its slash", "/admin", false},
      {"a step out of the area", "/admin/../article/x", false},
      {"an escaped step out", "/admin/%2E%2e/article/x", false},
      {"the sign-in page", "/admin/login", false},
      {"the sign-in page in capitals, with a slash", "/admin/LOGIN/?next=/admin/", false},
      {"the sign-out page", "/admin/logout", false},
      {"a header split", "/admin/a\r\nSet-Cookie: x=1", false},
      {"a blank", "/admin/two words", false},
      {"a tab", "/admin/a\tb", false},
      {"a letter beyond ASCII", "/admin/статья", false},
      {"2049 bytes", "/admin/" + std::string(2049 - 7, 'a'), false},
      {"2048 bytes", "/admin/" + std::string(2048 - 7, 'a'), true},
  };
  int client = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string from = From("198.51.100." + std::to_string(++client));
    const auto signed_in = site_.Send(
        "POST", "/admin/login",
        UrlEncoded({{"username", kAuthor}, {"password", kAuthorPassword}, {"next", c.next}}),
        std::nullopt, from);
    EXPECT_EQ(signed_in.status, 302);
    EXPECT_EQ(signed_in.Header("Location"), c.followed ? c.next : "/admin");

    const std::string expected = c.followed ? Describe(tmpl::Value(c.next)) : "nothing";
    site_.Send("GET", "/admin/login?" + UrlEncoded({{"next", c.next}}).bytes, std::nullopt,
               std::nullopt, from);
    EXPECT_EQ(Describe(site_.Rendered().data.Get("next")), expected) << "the page's field";
  }
  // A failed attempt keeps the path for the next one.
  site_.Send("POST", "/admin/login",
             UrlEncoded({{"username", kAuthor}, {"password", "wrong"}, {"next", "/admin/tag"}}));
  EXPECT_EQ(Describe(site_.Rendered().data.Get("next")), R"("/admin/tag")");
}

TEST_F(LoginTest, AnUnreadableBodyIsAnError) {
  const auto response = site_.Send("POST", "/admin/login", admin::testing::Body{"text/plain", "x"});
  EXPECT_EQ(response.status, 422);
  EXPECT_TRUE(site_.views->Take().empty());
  EXPECT_TRUE(site_.statements->Take().empty());
}

TEST_F(LoginTest, SignOutExpiresTheCookieWhateverTheMethod) {
  for (const char* method : {"GET", "POST", "DELETE"}) {
    SCOPED_TRACE(method);
    const auto before = Seconds(Clock::now());
    const auto response = site_.Send(method, "/admin/logout", std::nullopt, SignedInCookie());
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

// A token copied before sign-out opens nothing afterwards, on whichever device it was, and the
// author can sign in again at once, within the same second: the new token is not void.
TEST_F(LoginTest, SignOutVoidsEveryTokenOfTheAccount) {
  const std::string laptop = SignedInCookie();
  const std::string phone = SignedInCookie("203.0.113.80");
  ASSERT_EQ(AdminStatus(laptop), 200);
  ASSERT_EQ(AdminStatus(phone), 200);
  ASSERT_EQ(site_.Send("GET", "/admin/logout", std::nullopt, laptop).status, 302);
  for (const auto& replayed : {laptop, phone}) {
    const auto response = site_.Send("GET", "/admin/", std::nullopt, replayed);
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.Header("Location"), "/admin/login");
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string again = SignedInCookie();
    EXPECT_EQ(AdminStatus(again), 200) << "signed in again right after";
    ASSERT_EQ(site_.Send("POST", "/admin/logout", std::nullopt, again).status, 302);
    EXPECT_EQ(AdminStatus(again), 302) << "and out again in the same second";
  }
  EXPECT_TRUE(site_.errors->Take().empty());
}

// Only a token whose account exists opens anything: one signed with the right key for a name
// that has no account (any more) is sent to the sign-in page, as is one without a name.
TEST_F(LoginTest, ATokenOfNoAccountIsSentToSignIn) {
  const std::int64_t exp = Seconds(Clock::now()) + 600;
  for (const nlohmann::json& claims :
       {nlohmann::json{{"exp", exp}, {"name", "gone"}}, nlohmann::json{{"exp", exp}},
        nlohmann::json{{"exp", exp}, {"name", 42}}}) {
    SCOPED_TRACE(claims.dump());
    const std::string token = jwt::Sign(claims, admin::testing::kSecretKey).value();
    const auto response =
        site_.Send("GET", "/admin/", std::nullopt, std::string(kCookieName) + "=" + token);
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.Header("Location"), "/admin/login");
  }
  EXPECT_TRUE(site_.errors->Take().empty());
}

// The cookie is Secure when the browser's connection was TLS, which behind the proxy only the
// proxy can tell; from a peer that is no trusted proxy the header means nothing.
TEST(LoginCookie, IsSecureWhenTheTrustedProxySaysTheClientUsedTls) {
  const struct {
    const char* name;
    std::vector<std::string> trusted;
    std::string headers;
    bool secure;
  } cases[] = {
      {"plain HTTP", {"127.0.0.1"}, "", false},
      {"TLS at the trusted proxy", {"127.0.0.1"}, "X-Forwarded-Proto: https\r\n", true},
      {"plain HTTP at the trusted proxy", {"127.0.0.1"}, "X-Forwarded-Proto: http\r\n", false},
      {"the claim of an untrusted peer", {}, "X-Forwarded-Proto: https\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    admin::testing::Site::SignInOptions options;
    options.trustedProxies = c.trusted;
    admin::testing::Site site(admin::testing::Site::Options{}, options);
    const auto response = site.Send(
        "POST", "/admin/login", UrlEncoded({{"username", kAuthor}, {"password", kAuthorPassword}}),
        std::nullopt, c.headers);
    ASSERT_EQ(response.status, 302);
    const SetCookie cookie = ParseSetCookie(response.Header("Set-Cookie").value_or(""));
    EXPECT_EQ(cookie.attributes.contains("secure"), c.secure);
    EXPECT_TRUE(cookie.attributes.contains("httponly"));
    const auto out = site.Send("GET", "/admin/logout", std::nullopt,
                               cookie.name + "=" + cookie.value, c.headers);
    const SetCookie cleared = ParseSetCookie(out.Header("Set-Cookie").value_or(""));
    EXPECT_EQ(cleared.attributes.contains("secure"), c.secure) << "the sign-out cookie too";
  }
}

// A stranger guessing the author's password from one address, or from many, behind the proxy:
// the stranger soon waits and is answered 429 without a password check, and the author signs in
// from an address of the author's own all the while.
TEST_F(LoginTest, AStrangersGuessesCostTheStrangerNotTheAuthor) {
  const std::string home = "198.51.100.7";
  ASSERT_EQ(SignInAs(kAuthorPassword, home).status, 302);  // the author has used it before
  for (int i = 0; i < 5; ++i) ASSERT_EQ(SignInAs("guess", "203.0.113.5").status, 200);
  ASSERT_EQ(SignInAs("guess", "203.0.113.5").status, 200);  // the sixth: wait a second now
  site_.views->Take();
  site_.statements->Take();
  counting_->checks = 0;

  const auto refused = SignInAs(kAuthorPassword, "203.0.113.5");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.Header("Retry-After"), "1");
  EXPECT_FALSE(refused.Header("Set-Cookie")) << "not even the right password, while it waits";
  EXPECT_EQ(Describe(site_.Rendered().data),
            R"({"form": (Username: "author", Password: ""), "hasErrors": false, )"
            R"("retryAfter": 1})");
  EXPECT_EQ(counting_->checks, 0) << "no bcrypt work for a waiting client";
  EXPECT_TRUE(site_.statements->Take().empty()) << "nor a query";

  EXPECT_EQ(SignInAs(kAuthorPassword, home).status, 302) << "the author is not held back";

  // Now from many addresses, three guesses each: beyond the account's 12 failures, addresses it
  // does not know wait, together; the author's own still does not.
  for (int i = 0; i < 3; ++i) {
    for (int guess = 0; guess < 3; ++guess) SignInAs("guess", "192.0.2." + std::to_string(i));
  }
  EXPECT_EQ(SignInAs(kAuthorPassword, "192.0.2.200").status, 429) << "a new address waits";
  EXPECT_EQ(SignInAs(kAuthorPassword, home).status, 302) << "the author's address does not";
  EXPECT_TRUE(site_.errors->Take().empty());
}

// A name or password that no account can have is a failed sign-in like any other, never an
// error of the database (which refuses such text), and it costs neither a query nor bcrypt.
TEST_F(LoginTest, TextNoAccountCanHaveIsAFailedSignIn) {
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"a user name that is not UTF-8", "username=%ff&password=correct+horse"},
      {"a NUL in the user name", "username=au%00thor&password=correct+horse"},
      {"a NUL in the password", "username=author&password=correct%00horse"},
      {"a password that is not UTF-8", "username=author&password=%c3%28"},
      {"a password beyond bcrypt's 72 bytes", "username=author&password=" + std::string(73, 'p')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    counting_->checks = 0;
    const auto response = site_.Send(
        "POST", "/admin/login", admin::testing::Body{"application/x-www-form-urlencoded", c.body});
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(response.Header("Set-Cookie"));
    const auto page = site_.Rendered();
    EXPECT_EQ(page.data.Get("hasErrors").AsBool(), true);
    const std::string shown(page.data.Get("form").AsRecord().Find("Username")->AsText());
    EXPECT_TRUE(shown == "author" || shown.empty()) << "no bytes that are no text: " << shown;
    EXPECT_TRUE(site_.statements->Take().empty());
    EXPECT_EQ(counting_->checks, 0);
    EXPECT_TRUE(site_.errors->Take().empty());
  }
}

}  // namespace
