/*
 * Runs the whole blog application over real sockets and checks the raw HTTP answers. One server
 * and one scratch database start for the suite, and every test sends request text through Send and
 * looks at status, headers and body. Tokens are signed here with the key the server is configured
 * with, so a test can present claims of its own choosing without signing in. Database rows and the
 * sign-in limiter's count carry over from test to test, so accounts have distinct names and the
 * sign-in route is left to one test.
 */
#include "internal/server/server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "base64/base64.h"
#include "http/testing/raw_client.h"
#include "internal/service_provider/sp.h"
#include "internal/services/auth/auth.h"
#include "jwt/jwt.h"
#include "support/postgres.h"

namespace {

// Written to JWT_SECRET_KEY by the set-up and used as Token's default key; if the two differed, no
// token from here would open the administration.
constexpr const char* kKey = "server-test-key";

// Whole seconds since the Unix epoch, the unit in which a JWT carries "exp", "nbf" and "iat".
std::int64_t Now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Passing another key gives a well-formed token whose signature does not match the server's key.
std::string Token(const nlohmann::json& claims, const std::string& key = kKey) {
  return jwt::Sign(claims, key).value();
}

// A token whose header names another algorithm, signed (where it matters) with the right key.
std::string TokenWithAlgorithm(const std::string& alg) {
  // Put together by hand, because Token takes claims and a key but no header.
  std::string header = base64::UrlEncode(R"({"alg":")" + alg + R"(","typ":"JWT"})");
  // The expiry lies 600 seconds ahead, so a refusal does not come from an expired token.
  std::string claims = base64::UrlEncode(R"({"exp":)" + std::to_string(Now() + 600) + "}");
  return header + "." + claims + ".c2lnbmF0dXJl";
}

// The whole application over a scratch database, on a port of its own. Runs in cmd/app so that
// the default template and static directories are the repository's.
class ServerTest : public ::testing::Test {
 protected:
  // Each step needs the one before: the database's name goes into the configuration, which builds
  // the provider, then the application, then the listening server. A failed ASSERT returns at once
  // and leaves server_ null.
  static void SetUpTestSuite() {
    db_ = new support::pg::ScratchDatabase();
    const auto& pg = support::pg::TestServer();
    auto env = env::Decode("DB_HOST=" + pg.host + "\nDB_PORT=" + pg.port +
                               "\nDB_NAME=" + db_->Name() + "\nDB_USER=" + pg.user +
                               "\nDB_PASSWORD='" + pg.password + "'\nJWT_SECRET_KEY=" + kKey +
                               "\nJWT_COOKIE=token\nJWT_LIFETIME=3600\nBASIC_AUTH_USER=operator\n"
                               "BASIC_AUTH_PASSWORD=s3cret\nCORS_ALLOW_ORIGING=https://blog.test\n"
                               "CORS_ALLOW_METHODS=\n",
                           [](const std::string&) { return std::nullopt; });
    ASSERT_TRUE(env.has_value()) << env.error().Text();
    auto provider = sp::Build(*env);
    ASSERT_TRUE(provider.has_value()) << provider.error().Text();
    auto app = server::Init(*provider);
    ASSERT_TRUE(app.has_value()) << app.error().Text();
    // Port 0 lets the system pick a free port; Send asks the server which one it got.
    auto running = app->Start("127.0.0.1:0");
    ASSERT_TRUE(running.has_value()) << running.error().Text();
    // Ownership leaves the smart pointer here, so the server outlives this function until
    // TearDownTestSuite deletes it.
    server_ = running->release();
  }
  static void TearDownTestSuite() {
    // The server goes before the database it works over. Both pointers may still be null after a
    // set-up that stopped early, and deleting null does nothing.
    delete server_;
    delete db_;
  }

  // Pass head for a HEAD request: its answer has no body, whatever its Content-Length says. A
  // failed round trip is reported with the request's text and gives a default Response, so the
  // caller's checks still run.
  static http::testing::Response Send(const std::string& request, bool head = false) {
    auto response = http::testing::RoundTrip(server_->Port(), request, head);
    EXPECT_TRUE(response.has_value()) << request;
    return response.value_or(http::testing::Response{});
  }

  static inline support::pg::ScratchDatabase* db_ = nullptr;
  static inline http::Server* server_ = nullptr;
};

// The path cases settle what the gate covers: letter case does not matter, "/administrator" counts
// as below "/admin", and "/admin/login/" with its slash is not the open sign-in page.
TEST_F(ServerTest, AccessGateRedirectsEveryRequestWithoutAValidToken) {
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    std::string cookie;
  } cases[] = {
      {"no cookie", "GET", "/admin/", ""},
      {"no cookie, HEAD", "HEAD", "/admin/tag", ""},
      {"no cookie, PATCH", "PATCH", "/admin/article/add", ""},
      {"other letter case of the sign-in path", "GET", "/Admin/Login", ""},
      {"sign-in path with a trailing slash", "GET", "/admin/login/", ""},
      {"prefix without a slash", "GET", "/administrator", ""},
      {"empty cookie", "GET", "/admin/", "token="},
      {"expired", "GET", "/admin/", "token=" + Token({{"exp", Now() - 1}, {"name", "a"}})},
      {"other key", "GET", "/admin/",
       "token=" + Token({{"exp", Now() + 600}, {"name", "a"}}, "another-key")},
      {"HS512", "GET", "/admin/", "token=" + TokenWithAlgorithm("HS512")},
      {"none", "GET", "/admin/", "token=" + TokenWithAlgorithm("none")},
      {"not before in the future", "GET", "/admin/",
       "token=" + Token({{"exp", Now() + 600}, {"nbf", Now() + 300}})},
      {"issued in the future", "GET", "/admin/",
       "token=" + Token({{"exp", Now() + 600}, {"iat", Now() + 300}})},
      {"garbage", "GET", "/admin/", "token=not.a.token"},
      {"absolute-form target", "GET", "http://blog.test/admin/", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string request = c.method + " " + c.path + " HTTP/1.1\r\nHost: x\r\n";
    // An empty cookie leaves the header out altogether, which makes "no cookie" a different
    // request from "empty cookie", where "token=" is sent.
    if (!c.cookie.empty()) request += "Cookie: " + c.cookie + "\r\n";
    request += "\r\n";
    auto response = Send(request, c.method == "HEAD");
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.Header("Location"), "/admin/login");
  }
}

TEST_F(ServerTest, AValidTokenPassesTheGate) {
  // Past the gate an unknown administrative path is the not-found page, not a redirect. The
  // token must name an existing account.
  db_->Exec(R"(INSERT INTO "user" (username, password) VALUES ('gate-keeper', 'x'))");
  // The name matches the row just inserted. Its password 'x' plays no part, since the request
  // brings a token.
  std::string cookie = "token=" + Token({{"exp", Now() + 600}, {"name", "gate-keeper"}});
  auto response =
      Send("GET /admin/no-such-page HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n");
  EXPECT_EQ(response.status, 404);
  EXPECT_NE(response.body.find("Страница не найдена"), std::string::npos);
}

// The request has no cookie, as browsers send preflights without credentials; a gate placed
// earlier would answer 302. The allowed headers repeat what the request asked for.
TEST_F(ServerTest, PreflightIsAnsweredBeforeTheGate) {
  auto response = Send(
      "OPTIONS /admin/article/add HTTP/1.1\r\nHost: x\r\nOrigin: https://blog.test\r\n"
      "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: X-Test\r\n\r\n");
  EXPECT_EQ(response.status, 204);
  EXPECT_EQ(response.Header("Access-Control-Allow-Origin"), "https://blog.test");
  EXPECT_EQ(response.Header("Access-Control-Allow-Methods"), "GET,POST,HEAD,PUT,DELETE,PATCH");
  EXPECT_EQ(response.Header("Access-Control-Allow-Headers"), "X-Test");
}

TEST_F(ServerTest, MonitoringPageNeedsBasicAuthentication) {
  std::string right = base64::Encode("operator:s3cret");
  std::string wrong = base64::Encode("operator:guess");
  struct Case {
    std::string name;
    std::string headers;
    int status;
  } cases[] = {
      {"no credentials", "", 401},
      {"wrong password", "Authorization: Basic " + wrong + "\r\n", 401},
      {"right credentials", "Authorization: Basic " + right + "\r\n", 200},
      {"scheme in other case", "Authorization: bAsIc " + right + "\r\n", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = Send("GET /metrics HTTP/1.1\r\nHost: x\r\n" + c.headers + "\r\n");
    EXPECT_EQ(response.status, c.status);
    if (c.status == 401) {
      EXPECT_EQ(response.Header("WWW-Authenticate"), "basic realm=Restricted");
      EXPECT_EQ(response.body, "Unauthorized");
    } else {
      EXPECT_NE(response.body.find("blog"), std::string::npos);
    }
  }
  auto json = Send(
      "GET /metrics HTTP/1.1\r\nHost: x\r\nAccept: application/json\r\n"
      "Authorization: Basic " +
      right + "\r\n\r\n");
  // Stops here on a failure, because parse throws on a body that is not JSON.
  ASSERT_EQ(json.status, 200);
  auto figures = nlohmann::json::parse(json.body);
  EXPECT_TRUE(figures.contains("pid"));
  EXPECT_TRUE(figures.contains("os"));
  auto head =
      Send("HEAD /metrics HTTP/1.1\r\nHost: x\r\nAuthorization: Basic " + right + "\r\n\r\n",
           /*head=*/true);
  EXPECT_EQ(head.status, 500);
}

// The Origin sent is the allowed one, so the missing CORS header shows that the file was served
// before the CORS step, not that the origin was refused.
TEST_F(ServerTest, StaticFilesComeFirstAndWithoutCorsHeaders) {
  auto css = Send("GET /css/style.css HTTP/1.1\r\nHost: x\r\nOrigin: https://blog.test\r\n\r\n");
  EXPECT_EQ(css.status, 200);
  EXPECT_NE(css.Header("Content-Type").value_or("").find("text/css"), std::string::npos);
  EXPECT_FALSE(css.Header("Access-Control-Allow-Origin").has_value());
  EXPECT_TRUE(css.Header("Last-Modified").has_value());
  EXPECT_FALSE(css.Header("Server").has_value());
}

TEST_F(ServerTest, OtherOriginsGetAnEmptyAllowOrigin) {
  auto response = Send("GET /nowhere HTTP/1.1\r\nHost: x\r\nOrigin: https://evil.test\r\n\r\n");
  EXPECT_EQ(response.status, 404);
  // The header must be present and empty: an absent one would not compare equal to "".
  EXPECT_EQ(response.Header("Access-Control-Allow-Origin"), "");
  EXPECT_EQ(response.Header("Vary"), "Origin");
}

// Every request of the sign-in route from one address counts, whatever its method or outcome:
// the author's sign-in is the first of the ten this window allows.
TEST_F(ServerTest, SignInSetsTheCookieThatOpensTheAdministrationAndIsRateLimited) {
  auto hash = auth::Service(auth::Settings{}).GeneratePasswordHash("correct horse");
  ASSERT_TRUE(hash.has_value());
  db_->Exec("INSERT INTO \"user\" (username, password) VALUES ('author', '" + *hash + "')");

  // In a form body "+" stands for a space, so this is the password "correct horse" hashed above.
  std::string body = "username=author&password=correct+horse";
  auto signed_in = Send(
      "POST /admin/login HTTP/1.1\r\nHost: x\r\nContent-Type: "
      "application/x-www-form-urlencoded\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body);
  ASSERT_EQ(signed_in.status, 302);
  EXPECT_EQ(signed_in.Header("Location"), "/admin");
  // Ten less this request. Any earlier request to "/admin/login" in the suite would lower the
  // figure and shift the countdown below.
  EXPECT_EQ(signed_in.Header("X-RateLimit-Remaining"), "9");
  std::string set_cookie = signed_in.Header("Set-Cookie").value_or("");
  ASSERT_EQ(set_cookie.rfind("token=", 0), 0u) << set_cookie;
  // Keeps the name and value and drops the attributes: "token=abc; Path=/" becomes "token=abc",
  // the form a Cookie header takes.
  std::string cookie = set_cookie.substr(0, set_cookie.find(';'));

  for (const char* path : {"/admin", "/admin/", "/ADMIN/tag/"}) {
    SCOPED_TRACE(path);
    auto page =
        Send(std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nCookie: " + cookie + "\r\n\r\n");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
  }

  // Request 2 leaves 8 and request 10 leaves 0, so the three administration pages above cost
  // nothing and the eleventh request is refused.
  for (int request = 2; request <= 10; ++request) {
    auto page = Send("GET /admin/login HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.Header("X-RateLimit-Limit"), "10");
    EXPECT_EQ(page.Header("X-RateLimit-Remaining"), std::to_string(10 - request));
  }
  auto refused = Send("GET /admin/login HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(refused.status, 429);
  EXPECT_EQ(refused.body, "Too Many Requests");
  // A missing header reads as 0 and fails the next check instead of making stoi throw.
  int retry_after = std::stoi(refused.Header("Retry-After").value_or("0"));
  EXPECT_GT(retry_after, 0);
  EXPECT_LE(retry_after, 30);
}

// The path is an existing static file, so 400 instead of 200 shows that the method is checked even
// before static files.
TEST_F(ServerTest, UnknownMethodIsRefusedFirst) {
  auto response = Send("BREW /css/style.css HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(response.status, 400);
  EXPECT_EQ(response.body, "Invalid http method");
}

}  // namespace
