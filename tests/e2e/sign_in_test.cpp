// Signing in behind the documented proxy, against the real server: a stranger's flood of guesses
// and the author's sign-in at the same time, tokens after sign-out and password change, the
// cookie over TLS, guessing the monitoring password, and form texts that no account can have.
// The server trusts 127.0.0.1 as its proxy, so every connection of the test is the proxy and
// X-Forwarded-For names the client, as nginx would.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base64/base64.h"
#include "http/testing/raw_client.h"
#include "jwt/jwt.h"
#include "server_fixture.h"

namespace {

using namespace std::chrono_literals;
using http::testing::Response;
using Clock = std::chrono::steady_clock;

constexpr const char* kTokenKey = "test-secret-key-of-some-length";  // the fixture's key
constexpr const char* kPassword = "author-password";
constexpr const char* kAuthorHome = "198.51.100.7";

std::string Form(const std::string& username, const std::string& password) {
  return "username=" + username + "&password=" + password;
}

// A server of its own for each test: the limiter, the throttle and the kept revocations start
// afresh.
class SignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto created = e2e::RunBlogctl(BLOGCTL_PATH, config_.Path(), {"create-user", "author"},
                                   std::string(kPassword) + "\n");
    ASSERT_EQ(created.exit_status, 0) << created.err;
    server_ = e2e::StartServer(config_.Path());
    ASSERT_TRUE(e2e::WaitUntilServing(*server_, port_)) << server_->Output();
  }

  void TearDown() override {
    ASSERT_FALSE(server_->Exited()) << server_->Output();
    // No internal error, no log line: none of this is a failure of the server.
    EXPECT_EQ(server_->Output(), "");
  }

  Response Send(const std::string& request) const {
    return http::testing::RoundTrip(static_cast<std::uint16_t>(port_), request)
        .value_or(Response{});
  }
  static std::string From(const std::string& client) {
    return "X-Forwarded-For: " + client + "\r\n";
  }
  Response Get(const std::string& path, const std::string& headers = "") const {
    return Send("GET " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n");
  }
  Response Post(const std::string& path, const std::string& body,
                const std::string& headers = "") const {
    return Send("POST " + path +
                " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\n" + headers + "\r\n" + body);
  }
  Response SignIn(const std::string& client, const std::string& password = kPassword,
                  const std::string& headers = "") const {
    return Post("/admin/login", Form("author", password), From(client) + headers);
  }
  // The Cookie header of a fresh sign-in from the client.
  std::string SignedIn(const std::string& client = kAuthorHome) const {
    const Response response = SignIn(client);
    EXPECT_EQ(response.status, 302) << response.body;
    const std::string cookie = response.Header("Set-Cookie").value_or("");
    return "Cookie: " + cookie.substr(0, cookie.find(';')) + "\r\n";
  }
  int AdminStatus(const std::string& cookie) const { return Get("/admin/", cookie).status; }

  support::pg::ScratchDatabase db_;
  int port_ = support::process::FreePort();
  e2e::ConfigFile config_{db_, port_, "TRUSTED_PROXIES=127.0.0.1\n"};
  std::unique_ptr<support::process::Child> server_;
};

// Without trusted proxies every client behind nginx was 127.0.0.1: eleven requests
// of a stranger in 30 s had the author's right password answered 429, for as long as the stranger
// kept going. Now the stranger, from one address or from many, soon waits (429 before any
// password check), and the author, from an address that signed in before, gets in throughout.
TEST_F(SignInTest, AStrangersFloodBehindTheProxyDoesNotLockOutTheAuthor) {
  ASSERT_EQ(SignIn(kAuthorHome).status, 302) << "the author has used this address before";

  std::atomic<bool> stop{false};
  std::atomic<int> stranger_requests{0}, stranger_refused{0}, stranger_in{0};
  std::vector<std::thread> strangers;
  // Guesses from one address, guesses from a new address every time, and GETs of the page.
  for (int kind = 0; kind < 3; ++kind) {
    strangers.emplace_back([&, kind] {
      for (int n = 0; !stop; ++n) {
        const std::string client = kind == 0   ? "203.0.113.5"
                                   : kind == 1 ? "192.0.2." + std::to_string(n % 250 + 1)
                                               : "203.0.113.9";
        const Response response = kind == 2 ? Get("/admin/login", From(client))
                                            : SignIn(client, "guess-" + std::to_string(n));
        ++stranger_requests;
        if (response.status == 429) ++stranger_refused;
        if (response.status == 302) ++stranger_in;
      }
    });
  }

  // Five sign-ins of the author over a second: with the one before, within the ten requests per
  // 30 s that the sign-in route allows one client.
  std::vector<int> statuses;
  std::vector<double> milliseconds;
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(200ms);
    const auto start = Clock::now();
    statuses.push_back(SignIn(kAuthorHome).status);
    milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // A first sign-in from an address the account does not know, meanwhile: it waits too.
  const int new_address = SignIn("198.51.100.99").status;
  stop = true;
  for (std::thread& t : strangers) t.join();

  EXPECT_EQ(stranger_in, 0);
  EXPECT_GT(stranger_refused, stranger_requests / 2) << "most of the flood is turned away";
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 302), 5)
      << "the author's sign-ins during the flood";
  std::printf(
      "[ figures  ] flood of %d requests in 1 s (%d answered 429); the author's %zu sign-ins: "
      "302, slowest %.0f ms, median %.0f ms; a first sign-in from a new address: %d\n",
      stranger_requests.load(), stranger_refused.load(), statuses.size(),
      *std::max_element(milliseconds.begin(), milliseconds.end()),
      [&] {
        std::sort(milliseconds.begin(), milliseconds.end());
        return milliseconds[milliseconds.size() / 2];
      }(),
      new_address);
}

// Replaying a token after sign-out, after a password change (in the browser or with blogctl),
// or one that names no account: each is sent to the sign-in page.
TEST_F(SignInTest, SignOutAndPasswordChangeEndEveryEarlierToken) {
  const std::string before_sign_out = SignedIn();
  ASSERT_EQ(AdminStatus(before_sign_out), 200);
  ASSERT_EQ(Get("/admin/logout", before_sign_out).status, 302);
  const Response replayed = Get("/admin/", before_sign_out);
  EXPECT_EQ(replayed.status, 302);
  EXPECT_EQ(replayed.Header("Location"), "/admin/login");

  const std::string before_change = SignedIn();
  ASSERT_EQ(AdminStatus(before_change), 200) << "a sign-in right after the sign-out counts";
  const Response changed =
      Post("/admin/user/change-password",
           std::string("old_password=") + kPassword + "&new_password=" + kPassword, before_change);
  ASSERT_EQ(changed.status, 302) << changed.body;
  EXPECT_EQ(AdminStatus(before_change), 302) << "the token from before the change";
  const std::string fresh = changed.Header("Set-Cookie").value_or("");
  const std::string after_change = "Cookie: " + fresh.substr(0, fresh.find(';')) + "\r\n";
  EXPECT_EQ(AdminStatus(after_change), 200) << "the browser that changed it stays signed in";

  support::process::Options with_password;
  with_password.input = std::string(kPassword) + "\n";
  auto reset = support::process::Run(
      {BLOGCTL_PATH, "-config", config_.Path(), "set-password", "author"}, with_password);
  ASSERT_EQ(reset.exit_status, 0) << reset.err;
  bool ended = false;  // the running server is told a moment after blogctl is done
  for (auto deadline = Clock::now() + 10s; !ended && Clock::now() < deadline;) {
    ended = AdminStatus(after_change) == 302;
    if (!ended) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(ended) << "blogctl set-password ends the sign-ins of the account";

  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  const std::string nobody =
      jwt::Sign({{"exp", now + 600}, {"name", "nobody"}}, kTokenKey).value_or("");
  EXPECT_EQ(AdminStatus("Cookie: token=" + nobody + "\r\n"), 302) << "a token of no account";
}

// Behind the TLS proxy the cookie is Secure; the proxy's word is taken only from the proxy.
TEST_F(SignInTest, TheCookieIsSecureWhenTheProxySaysTheBrowserUsedTls) {
  const Response over_tls = SignIn(kAuthorHome, kPassword, "X-Forwarded-Proto: https\r\n");
  ASSERT_EQ(over_tls.status, 302);
  EXPECT_NE(over_tls.Header("Set-Cookie").value_or("").find("; secure"), std::string::npos)
      << over_tls.Header("Set-Cookie").value_or("");
  const Response plain = SignIn(kAuthorHome);
  ASSERT_EQ(plain.status, 302);
  EXPECT_EQ(plain.Header("Set-Cookie").value_or("").find("secure"), std::string::npos);
  // A peer that is no trusted proxy (127.0.0.2) may say what it likes.
  http::testing::RawConnection untrusted(static_cast<std::uint16_t>(port_), 10000, 0, "127.0.0.2");
  const std::string body = Form("author", kPassword);
  ASSERT_TRUE(
      untrusted.Send("POST /admin/login HTTP/1.1\r\nHost: x\r\nX-Forwarded-Proto: https\r\n"
                     "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body));
  const Response claimed = untrusted.Read().value_or(Response{});
  ASSERT_EQ(claimed.status, 302);
  EXPECT_EQ(claimed.Header("Set-Cookie").value_or("").find("secure"), std::string::npos);
}

// Guessing the monitoring password at full speed: after ten wrong guesses a client waits, and
// while it waits every request of it is 429; the scraper at another address is not affected.
TEST_F(SignInTest, GuessingTheMonitoringPasswordIsSlowedPerClient) {
  const std::string wrong = "Authorization: Basic " + base64::Encode("operator:guess") + "\r\n";
  const std::string right =
      "Authorization: Basic " + base64::Encode("operator:operator-password") + "\r\n";
  const std::string guesser = From("203.0.113.77");
  int unauthorized = 0;
  int refused = 0;
  for (int i = 0; i < 30; ++i) {
    const Response response = Get(i % 2 == 0 ? "/metrics" : "/metrics/prometheus", guesser + wrong);
    if (response.status == 401) ++unauthorized;
    if (response.status == 429) {
      ++refused;
      EXPECT_TRUE(response.Header("Retry-After").has_value());
    }
  }
  // Ten free guesses and the one that started the wait of a second (a slow machine may see it
  // end once or twice within the 30 requests).
  EXPECT_GE(unauthorized, 11);
  EXPECT_LE(unauthorized, 13);
  EXPECT_EQ(refused, 30 - unauthorized);
  EXPECT_EQ(Get("/metrics/prometheus", guesser + right).status, 429) << "not even the right one";
  EXPECT_EQ(Get("/metrics/prometheus", From("198.51.100.20") + right).status, 200) << "the scraper";
}

// Bytes that are no text where the database expects text gave a 500 and an error mail: now a
// failed sign-in or a refused new password, like any other, and nothing reaches the database.
TEST_F(SignInTest, FormTextsThatNoAccountCanHaveAreOrdinaryFailures) {
  for (const std::string& body : {Form("%ff", kPassword), Form("ad%00min", kPassword),
                                  Form("author", "x%00y"), Form("author", std::string(73, 'p'))}) {
    SCOPED_TRACE(body);
    const Response response = Post("/admin/login", body, From("203.0.113.40"));
    EXPECT_EQ(response.status, 200);
    EXPECT_NE(response.body.find("Неверное имя пользователя или пароль"), std::string::npos);
  }
  const std::string cookie = SignedIn();
  const std::string hash = db_.QueryValue(R"(SELECT password FROM "user")");
  const struct {
    std::string new_password;
    std::string message;
  } cases[] = {
      {"long%00enough", "NewPassword содержит недопустимые символы"},
      {"long+enough%ff", "NewPassword содержит недопустимые символы"},
      {"nine+char", "NewPassword должен содержать минимум 10 символов"},
      {std::string(73, 'p'), "NewPassword должен занимать не больше 72 байт"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.new_password);
    const Response response =
        Post("/admin/user/change-password",
             std::string("old_password=") + kPassword + "&new_password=" + c.new_password, cookie);
    EXPECT_EQ(response.status, 200);
    EXPECT_NE(response.body.find(c.message), std::string::npos) << response.body;
  }
  EXPECT_EQ(db_.QueryValue(R"(SELECT password FROM "user")"), hash);
}

}  // namespace
