// The gates a route can carry (basic authentication, the rate limiter) and the recovery stage,
// over real sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "base64/base64.h"
#include "http/app.h"
#include "http/basic_auth.h"
#include "http/error.h"
#include "http/rate_limiter.h"
#include "http/recovery.h"
#include "http/testing/raw_client.h"

namespace {

using http::testing::RawConnection;
using http::testing::RoundTrip;

std::string Base64(std::string_view text) { return base64::Encode(text); }

// The text is captured by copy, because the handler outlives this call. It is a plain function, so
// it runs on the worker pool, and the empty status it returns says that the response is complete.
http::Handler Text(std::string text) {
  return [text](http::Context& c) {
    c.SendText(text);
    return errors::Status();
  };
}

// Each case gets its own gate, application and server, so a refusal in one case cannot count
// against the next. The refused cases must look the same to the client, whether the user, the
// password, the scheme or the encoding is at fault.
TEST(BasicAuth, AdmitsOnlyTheConfiguredPair) {
  const struct {
    std::string name;
    http::BasicAuthSettings settings;
    // With nullopt no Authorization line is sent at all, which is a different request from "scheme
    // only", where the line is there but carries no credentials.
    std::optional<std::string> authorization;
    bool admitted;
  } cases[] = {
      {"right pair", {"admin", "s3cret"}, "Basic " + Base64("admin:s3cret"), true},
      {"scheme in any case", {"admin", "s3cret"}, "bAsIc " + Base64("admin:s3cret"), true},
      {"colon inside the password", {"admin", "s:3"}, "Basic " + Base64("admin:s:3"), true},
      // Found by fuzzing: an obsolete line folding before the value, and stray low bits in the
      // last character ("V" for "U"), which the decoder tolerates as the standard ones do.
      {"folded value, stray low bits",
       {"admin", "s3cre"},
       "\r\n \r\n Basic YWRtaW46czNjcmV=",
       true},
      {"no header", {"admin", "s3cret"}, std::nullopt, false},
      {"wrong password", {"admin", "s3cret"}, "Basic " + Base64("admin:s3cre"), false},
      {"longer password", {"admin", "s3cret"}, "Basic " + Base64("admin:s3cret!"), false},
      {"wrong user", {"admin", "s3cret"}, "Basic " + Base64("root:s3cret"), false},
      {"user in other case", {"admin", "s3cret"}, "Basic " + Base64("Admin:s3cret"), false},
      {"no colon", {"admin", "s3cret"}, "Basic " + Base64("admins3cret"), false},
      {"bad base64", {"admin", "s3cret"}, "Basic !!!!", false},
      {"other scheme", {"admin", "s3cret"}, "Bearer " + Base64("admin:s3cret"), false},
      {"scheme only", {"admin", "s3cret"}, "Basic ", false},
      {"empty password configured", {"admin", ""}, "Basic " + Base64("admin:"), false},
      {"empty user configured", {"", "s3cret"}, "Basic " + Base64(":s3cret"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::App app;
    app.Get("/metrics", Text("figures"), {http::BasicAuth(c.settings)});
    auto server = app.Start("127.0.0.1:0");
    ASSERT_TRUE(server);
    std::string request = "GET /metrics HTTP/1.1\r\nHost: t\r\n";
    // The value goes out as raw bytes, so the folded case really puts its line breaks on the wire.
    // The blank line that ends the header block is added only when the request is sent.
    if (c.authorization) request += "Authorization: " + *c.authorization + "\r\n";
    const auto response = RoundTrip((*server)->Port(), request + "\r\n");
    ASSERT_TRUE(response);
    if (c.admitted) {
      EXPECT_EQ(response->status, 200);
      EXPECT_EQ(response->body, "figures");
    } else {
      EXPECT_EQ(response->status, 401);
      EXPECT_EQ(response->body, "Unauthorized");
      EXPECT_EQ(response->Header("WWW-Authenticate"), "basic realm=Restricted");
    }
  }
}

// Password guessing on the monitoring routes: a client that keeps failing waits longer and
// longer, answered 429 without its credentials being read; the right password from another
// client, or from the same one once its wait is over, is admitted.
TEST(BasicAuth, RepeatedFailuresOfOneClientAreAnswered429) {
  // The gate's clock, in seconds, moved by hand so that the test never sleeps. It is atomic
  // because the server reads it while handling requests and the test thread advances it.
  std::atomic<std::int64_t> now{1'000'000};
  http::BasicAuthSettings auth{"admin", "s3cret"};
  auth.guessing.free_failures = 3;
  auth.guessing.now = [&] { return now.load(); };
  http::Settings settings;
  // The test connects from the loopback address, so trusting that address lets X-Forwarded-For
  // name the client, and one machine can play both the guesser and the other client.
  settings.trusted_proxies = {"127.0.0.1"};
  http::App app(std::move(settings));
  app.Get("/metrics", Text("figures"), {http::BasicAuth(auth)});
  auto server = app.Start("127.0.0.1:0");
  ASSERT_TRUE(server);
  auto ask = [&](const std::string& client, const std::optional<std::string>& credentials) {
    std::string request = "GET /metrics HTTP/1.1\r\nHost: t\r\nX-Forwarded-For: " + client + "\r\n";
    if (credentials) request += "Authorization: Basic " + Base64(*credentials) + "\r\n";
    return RoundTrip((*server)->Port(), request + "\r\n").value_or(http::testing::Response{});
  };
  const std::string guesser = "203.0.113.5";
  const std::string wrong = "admin:guess";
  const std::string right = "admin:s3cret";

  // Five requests without credentials are more than the three free failures, yet all get 401: a
  // missing header is not counted as a guess. If it were, the loop below would already meet 429.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ask(guesser, std::nullopt).status, 401) << "no guess";
  // Three failures are free. The fourth is still read and answered 401, but it starts the wait
  // that the next request runs into.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ask(guesser, wrong).status, 401) << "guess " << i + 1;
  // The fourth failure costs one second; the one after it (1 s later) two.
  for (const auto& credentials : {wrong, right}) {
    // The clock stands still here. The right pair is refused just like the wrong one, and
    // Retry-After stays at 1 for both, so an attempt made during the wait does not lengthen it.
    const auto refused = ask(guesser, credentials);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.body, "Too Many Requests");
    EXPECT_EQ(refused.Header("Retry-After"), "1");
  }
  EXPECT_EQ(ask("203.0.113.6", right).status, 200) << "another client is not held back";
  now += 1;
  // The first wait has just run out, so this guess is read again and gets 401. As the fifth
  // failure it doubles the wait, which the next request sees as a 429 with Retry-After 2.
  EXPECT_EQ(ask(guesser, wrong).status, 401);
  EXPECT_EQ(ask(guesser, wrong).Header("Retry-After"), "2");
  now += 2;
  EXPECT_EQ(ask(guesser, right).status, 200) << "once the wait is over";
  EXPECT_EQ(ask(guesser, wrong).status, 401) << "a success clears the failures";
}

// Behind a trusted proxy every client has its own window: a stranger who uses up the budget of
// the sign-in route does not use up the author's. An untrusted peer cannot pick a new address.
TEST(RateLimiterBehindAProxy, CountsTheForwardedClient) {
  // The same requests run twice, and only the trust in the peer differs, so any difference in the
  // answers comes from how the client's address is chosen.
  for (const bool trusted : {true, false}) {
    SCOPED_TRACE(trusted ? "peer trusted" : "peer not trusted");
    http::Settings settings;
    if (trusted) settings.trusted_proxies = {"127.0.0.1"};
    http::App app(std::move(settings));
    // A new limiter for each pass starts with no counts. It is declared before the server, so the
    // server is destroyed first, while the limiter behind its route still exists.
    http::RateLimiter limiter({});
    app.Any("/admin/login", Text("login"), {limiter.Gate()});
    auto server = app.Start("127.0.0.1:0");
    ASSERT_TRUE(server);
    auto login = [&](const std::string& client) {
      return RoundTrip(
                 (*server)->Port(),
                 "GET /admin/login HTTP/1.1\r\nHost: t\r\nX-Forwarded-For: " + client + "\r\n\r\n")
          .value_or(http::testing::Response{})
          .status;
    };
    for (int i = 0; i < 10; ++i) ASSERT_EQ(login("203.0.113.5"), 200);
    // The default settings admit ten requests per window, so the eleventh is refused.
    EXPECT_EQ(login("203.0.113.5"), 429);
    // With trust, the second address has a window of its own and gets 200. Without it the header
    // is ignored, both addresses count as the loopback peer, whose budget is spent, and the
    // limiter holds one entry instead of two.
    EXPECT_EQ(login("198.51.100.7"), trusted ? 200 : 429);
    EXPECT_EQ(limiter.Entries(), trusted ? 2u : 1u);
  }
}

// A server with one limited route, ten requests per 30 seconds, and one free route, on a clock the
// tests set. Members are destroyed in reverse order, so the server goes before the application and
// the limiter it uses.
class RateLimiterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    limiter_ = std::make_unique<http::RateLimiter>(
        http::RateLimiterSettings{10, std::chrono::seconds(30), [this] { return now_.load(); }});
    app_.Any("/admin/login", Text("login"), {limiter_->Gate()});
    app_.Any("/other", Text("other"));
    auto started = app_.Start("127.0.0.1:0");
    ASSERT_TRUE(started);
    server_ = std::move(*started);
  }

  // Content-Length: 0 lets methods such as POST and PUT be sent without a body. The result is
  // empty when the round trip fails, so callers assert it before reading it.
  std::optional<http::testing::Response> Login(const char* method = "GET") {
    return RoundTrip(
        server_->Port(),
        std::string(method) + " /admin/login HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n");
  }

  std::atomic<std::int64_t> now_{1'000'000};
  std::unique_ptr<http::RateLimiter> limiter_;
  http::App app_;
  std::unique_ptr<http::Server> server_;
};

// The window is fixed by its first request and does not slide: the request at second 9 takes the
// last place and reads a reset of 30 - 9 = 21. The methods share one budget, and at second 30 a
// full one begins.
TEST_F(RateLimiterTest, TenPerWindowThen429UntilTheWindowEnds) {
  const struct {
    std::int64_t at;  // seconds after the first request
    const char* method;
    int status;
    const char* remaining;
    // Seconds until the window ends. An admitted answer carries them in X-RateLimit-Reset, a
    // refused one in Retry-After.
    const char* reset;
  } steps[] = {
      {0, "GET", 200, "9", "30"},       {1, "POST", 200, "8", "29"},
      {2, "GET", 200, "7", "28"},       {3, "PUT", 200, "6", "27"},
      {4, "GET", 200, "5", "26"},       {5, "GET", 200, "4", "25"},
      {6, "DELETE", 200, "3", "24"},    {7, "GET", 200, "2", "23"},
      {8, "GET", 200, "1", "22"},       {9, "GET", 200, "0", "21"},
      {10, "POST", 429, nullptr, "20"}, {29, "GET", 429, nullptr, "1"},
      {30, "GET", 200, "9", "30"},
  };
  const std::int64_t start = now_;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.at);
    // Set from the start rather than added to, since each step's time counts from the first
    // request, not from the step before.
    now_ = start + step.at;
    const auto response = Login(step.method);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, step.status);
    if (step.status == 429) {
      EXPECT_EQ(response->body, "Too Many Requests");
      EXPECT_EQ(response->Header("Retry-After"), step.reset);
      EXPECT_FALSE(response->Header("X-RateLimit-Remaining"));
    } else {
      EXPECT_EQ(response->body, "login");
      EXPECT_EQ(response->Header("X-RateLimit-Limit"), "10");
      EXPECT_EQ(response->Header("X-RateLimit-Remaining"), step.remaining);
      EXPECT_EQ(response->Header("X-RateLimit-Reset"), step.reset);
    }
  }
  // Other routes are not counted.
  const auto other = RoundTrip(server_->Port(), "GET /other HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->Header("X-RateLimit-Limit"));
}

TEST_F(RateLimiterTest, EntriesAreDroppedThirtySecondsAfterTheirLastUpdate) {
  ASSERT_TRUE(Login());
  EXPECT_EQ(limiter_->Entries(), 1u);
  // The second request renews the entry at second 29. At second 58 it is older than 30 seconds but
  // was updated 29 seconds ago, so it stays; at second 59 it is gone, with no further request
  // needed to remove it.
  now_ += 29;
  ASSERT_TRUE(Login());
  now_ += 29;
  EXPECT_EQ(limiter_->Entries(), 1u) << "updated 29 s ago";
  now_ += 1;
  EXPECT_EQ(limiter_->Entries(), 0u);
}

// Besides standard exceptions, a thrown string, a literal and a framework error keep their text. A
// type with no text to offer, such as an int, gets a fixed one.
TEST(Recovery, ExceptionsBecomeErrorsWithTheirText) {
  const struct {
    std::string name;
    std::function<void()> fail;
    std::string text;
    int status;
  } cases[] = {
      {"standard exception", [] { throw std::runtime_error("template exploded"); },
       "template exploded", 500},
      {"thrown text", [] { throw std::string("plain text"); }, "plain text", 500},
      {"thrown literal", [] { throw "literal"; }, "literal", 500},
      {"thrown error keeps its code", [] { throw http::FrameworkError(404, "gone"); }, "gone", 404},
      {"anything else", [] { throw 42; }, "unknown failure", 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::Settings settings;
    // The "caught: " prefix shows that the answer came from this handler and not from the
    // framework's own fallback. Errors without a status of their own become 500.
    settings.error_handler = [](http::Context& ctx, const errors::Error& e) {
      ctx.SetStatus(http::StatusOf(e).value_or(500));
      ctx.SendText("caught: " + e.Text());
      return errors::Status();
    };
    http::App app(std::move(settings));
    // Registered before Recover, so it wraps it and runs first. The header it sets must survive
    // the exception, which shows that the error is answered on the same response.
    app.Use([](http::Context& ctx, const http::Next& next) {
      ctx.SetHeader("X-Before-Recovery", "kept");
      return next();
    });
    app.Use(http::Recover());
    // The return type is spelled out because the empty braces give the compiler nothing to deduce
    // it from.
    app.Get("/", [fail = c.fail](http::Context&) -> errors::Status {
      fail();
      return {};
    });
    auto server = app.Start("127.0.0.1:0");
    ASSERT_TRUE(server);
    const auto response = RoundTrip((*server)->Port(), "GET / HTTP/1.1\r\nHost: t\r\n\r\n");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, "caught: " + c.text);
    EXPECT_EQ(response->Header("X-Before-Recovery"), "kept");
  }
}

}  // namespace
