// The access gate over real sockets with a lookup of its own: which tokens it lets in once the
// account's tokens have been voided, and what it does when the account or the answer is missing.
#include "internal/server/access_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "http/app.h"
#include "http/testing/raw_client.h"
#include "jwt/jwt.h"

namespace {

// Signs the test tokens and configures the gate; with any other key the gate turns the token away.
constexpr const char* kKey = "access-gate-test-key";
// The gate subtracts this from "exp" to get a token's issue time, so the cases below add it to the
// issue time they want.
constexpr std::int64_t kLifetime = 3600;

std::int64_t Now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Runs the gate in front of a one-line page on a real server. Both answers about an account come
// from maps, which a test fills before it sends its first request.
class AccessGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_.Group("/admin",
               {server::AccessGate(
                   {"token", kKey, kLifetime},
                   [this](const std::string& name) -> errors::Result<std::optional<std::int64_t>> {
                     // Counted before anything is decided, so failed lookups count as well.
                     ++lookups_;
                     // This name plays an unreachable database: the gate passes the error on, and
                     // the request ends with status 500 instead of a redirect.
                     if (name == "broken") {
                       return errors::Fail("database unreachable");
                     }
                     const auto it = revoked_.find(name);
                     if (it == revoked_.end()) return std::nullopt;
                     return it->second;
                   },
                   [this](const std::string& name) -> std::optional<std::optional<std::int64_t>> {
                     const auto it = kept_.find(name);
                     if (it == kept_.end()) return std::nullopt;
                     // The inner optional is wrapped as a value even when it is itself nullopt. An
                     // account kept as gone is therefore an answer, unlike the nullopt above,
                     // which sends the gate to the lookup.
                     return it->second;
                   })})
        .Get("/", [](http::Context& ctx) {
          ctx.SendText("inside");
          return errors::Status();
        });
    // Port 0 lets the system pick a free port; StatusWith asks the server which one it got.
    auto started = app_.Start("127.0.0.1:0");
    ASSERT_TRUE(started) << started.error().Text();
    server_ = std::move(*started);
  }

  // Signs the claims, sends them as the cookie and returns the status of the answer. Without a
  // response it gives 0, which no case expects.
  int StatusWith(const nlohmann::json& claims) {
    const std::string token = jwt::Sign(claims, kKey).value();
    const auto response = http::testing::RoundTrip(
        server_->Port(), "GET /admin/ HTTP/1.1\r\nHost: t\r\nCookie: token=" + token + "\r\n\r\n");
    return response ? response->status : 0;
  }

  std::map<std::string, std::int64_t> revoked_;
  // Answers at hand without a lookup (nullopt inside: known to have no account).
  std::map<std::string, std::optional<std::int64_t>> kept_;
  // Atomic because the gate runs the lookup on the worker pool while the test reads the counter on
  // its own thread.
  std::atomic<int> lookups_{0};
  http::App app_;
  // Declared last and so destroyed first, before the app and before the maps and counter that its
  // handlers use.
  std::unique_ptr<http::Server> server_;
};

TEST_F(AccessGateTest, ATokenCountsWhenIssuedAfterTheAccountsLastRevocation) {
  const std::int64_t now = Now();
  // The revocation lies 10 seconds back. A token with exp = now - 10 + 3600 counts as issued at
  // now - 10, which is not later, and is refused; one second more lets it in. For "never" the
  // stored 0 skips the comparison, so even a token without any issue time passes.
  revoked_ = {{"never", 0}, {"signed-out", now - 10}};
  const struct {
    const char* name;
    nlohmann::json claims;
    int status;
  } cases[] = {
      {"never revoked", {{"exp", now + 60}, {"name", "never"}}, 200},
      {"never revoked, no expiry", {{"name", "never"}}, 200},
      {"issued before the sign-out (exp less the lifetime)",
       {{"exp", now + 600}, {"name", "signed-out"}},
       302},
      {"issued in the second of the sign-out",
       {{"exp", now - 10 + kLifetime}, {"name", "signed-out"}},
       302},
      {"issued the second after", {{"exp", now - 9 + kLifetime}, {"name", "signed-out"}}, 200},
      {"an issue time of its own, after",
       {{"exp", now + 60}, {"iat", now - 5}, {"name", "signed-out"}},
       200},
      {"an issue time of its own, before",
       {{"exp", now + kLifetime}, {"iat", now - 20}, {"name", "signed-out"}},
       302},
      {"no expiry, so no issue time", {{"name", "signed-out"}}, 302},
      {"no such account", {{"exp", now + 60}, {"name", "gone"}}, 302},
      {"no name", {{"exp", now + 60}}, 302},
      {"a name that is no text", {{"exp", now + 60}, {"name", 7}}, 302},
      {"no answer about the account", {{"exp", now + 60}, {"name", "broken"}}, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StatusWith(c.claims), c.status);
  }
}

TEST_F(AccessGateTest, OnlyAVerifiedTokenIsLookedUp) {
  const auto response = http::testing::RoundTrip(
      server_->Port(),
      "GET /admin/ HTTP/1.1\r\nHost: t\r\nCookie: token=" +
          jwt::Sign({{"exp", Now() + 60}, {"name", "never"}}, "another key").value() + "\r\n\r\n");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 302);
  // This token is signed with the right key but names nobody, so it is refused after verification
  // and still before the lookup.
  EXPECT_EQ(StatusWith({{"exp", Now() + 60}}), 302);
  EXPECT_EQ(lookups_, 0) << "a forged token or one without a name costs no lookup";
}

TEST_F(AccessGateTest, AnAnswerAtHandSavesTheLookup) {
  const std::int64_t now = Now();
  kept_ = {{"kept", 0}, {"kept-signed-out", now - 10}, {"kept-gone", std::nullopt}};
  // The lookup would admit "kept-gone", so its redirect shows that the kept answer wins.
  revoked_ = {{"asked", 0}, {"kept-gone", 0}};
  const struct {
    const char* name;
    const char* account;
    // The request adds the lifetime to this to form "exp", and the gate's subtraction gives it
    // back: now - 20 becomes now + 3580 and then now - 20 again.
    std::int64_t issued;
    int status;
    int lookups;
  } cases[] = {
      {"kept, never revoked", "kept", now, 200, 0},
      {"kept, issued before the sign-out", "kept-signed-out", now - 20, 302, 0},
      {"kept, issued after the sign-out", "kept-signed-out", now - 5, 200, 0},
      {"kept as gone, whatever the database would say", "kept-gone", now, 302, 0},
      {"nothing kept: looked up", "asked", now, 200, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter runs on across the cases, so each one is judged by its increase.
    const int before = lookups_;
    EXPECT_EQ(StatusWith({{"exp", c.issued + kLifetime}, {"name", c.account}}), c.status);
    EXPECT_EQ(lookups_ - before, c.lookups);
  }
}

}  // namespace
