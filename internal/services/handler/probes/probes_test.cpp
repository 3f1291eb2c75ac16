/*
 * Tests the health probe, the response counters and the Prometheus text. The probe and the
 * counters are mounted on an http::App, started on a free loopback port by Serve and queried over
 * a real socket by Get. Database failures are produced by connection parameters that lead to a
 * closed port, a silent listener or a refused login, and a hanging ping by a function that blocks
 * until it is released. The Prometheus text needs no server: it is built from fixed figures and
 * checked line by line against the format.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/app.h"
#include "http/error.h"
#include "http/testing/raw_client.h"
#include "internal/services/handler/probes/health.h"
#include "internal/services/handler/probes/prometheus.h"
#include "internal/services/handler/probes/status_counts.h"
#include "sql/pool.h"
#include "sql/testing/scratch_pool.h"
#include "support/postgres.h"
#include "support/process.h"

namespace {

using namespace std::chrono_literals;

// A TCP listener on loopback that never accepts: connections complete in the kernel and then
// hear nothing, like a database host that has stopped answering.
class SilentListener {
 public:
  // The port stays 0 in the zero-initialised address, so bind lets the kernel choose a free one
  // and getsockname reads it back. Without listen a connection would be refused at once, which is
  // the failure of another case.
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    socklen_t size = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
  }
  // Closing the socket also ends the connections still waiting in its queue, so the listener must
  // outlive the requests that are meant to meet silence.
  ~SilentListener() { close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A function that returns a value cannot use ASSERT, so a failed start is recorded here and
// returned as null. Callers must check for null before they use the server.
std::unique_ptr<http::Server> Serve(http::App& app) {
  auto server = app.Start("127.0.0.1:0");
  EXPECT_TRUE(server.has_value());
  return server ? std::move(*server) : nullptr;
}

http::testing::Response Get(const http::Server& server, const std::string& path) {
  auto response =
      http::testing::RoundTrip(server.Port(), "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(response.has_value()) << path;
  return response.value_or(http::testing::Response{});
}

// The ping is a std::function, which is copied freely, and its captured pool handle keeps the pool
// alive for as long as a copy exists.
probes::Ping PoolPing(sql::ConnectParams params) {
  auto pool = sql::Pool::Open(std::move(params));
  return [pool] { return pool->Ping(); };
}

// The cases cover an answer in time, quick failures, a ping that outlasts the deadline, and an
// empty ping, for which the handler answers 503 without starting a thread.
TEST(HealthProbe, AnswersOkOnlyWhenTheDatabaseAnswersInTime) {
  support::pg::ScratchDatabase db(false);
  SilentListener silent;
  sql::ConnectParams nothing_listens = sql::testing::ParamsFor(db.Name());
  nothing_listens.port = std::to_string(support::process::FreePort());
  sql::ConnectParams never_answers = sql::testing::ParamsFor(db.Name());
  // The silent listener is bound to loopback only, so the host has to be set along with the port.
  never_answers.host = "127.0.0.1";
  never_answers.port = std::to_string(silent.Port());
  sql::ConnectParams wrong_password = sql::testing::ParamsFor(db.Name());
  wrong_password.password = "not-the-password";

  struct Case {
    std::string name;
    probes::Ping ping;
    int status;
    std::string body;
  } cases[] = {
      {"database answers", PoolPing(sql::testing::ParamsFor(db.Name())), 200, "ok"},
      {"nothing listens", PoolPing(nothing_listens), 503, "unavailable"},
      {"host never answers", PoolPing(never_answers), 503, "unavailable"},
      {"login refused", PoolPing(wrong_password), 503, "unavailable"},
      {"no database at all", nullptr, 503, "unavailable"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::App app;
    // Each case makes a handler of its own and with it a separate shared ping. With one handler
    // for all, the ping still hanging on the silent host could answer for the next case.
    app.Get("/health", probes::HealthHandler(c.ping, 300ms));
    auto server = Serve(app);
    ASSERT_NE(server, nullptr);
    auto response = Get(*server, "/health");
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.Header("Cache-Control"), "no-store");
  }
}

// A ping that blocks until released, counting its calls.
struct BlockedPing {
  std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  std::atomic<int> calls{0};

  // The returned function holds a bare pointer to this object, which therefore has to outlive the
  // pings. The call is counted before the wait, so a ping that hangs is already visible in the
  // count.
  probes::Ping Ping() {
    return [this]() -> errors::Status {
      ++calls;
      std::unique_lock lock(mutex);
      // The flag is never reset, so pings that start after Release find the condition true and
      // return without blocking.
      released_cv.wait(lock, [this] { return released; });
      return {};
    };
  }
  void Release() {
    // Setting the flag under the mutex keeps a ping from missing the wake-up between testing the
    // flag and going to sleep.
    std::lock_guard lock(mutex);
    released = true;
    released_cv.notify_all();
  }
};

TEST(HealthProbe, RequestsDuringAHangingPingShareItAndTheNextPingStartsAfresh) {
  auto blocked = std::make_shared<BlockedPing>();
  http::App app;
  app.Get("/health", probes::HealthHandler(blocked->Ping(), 100ms));
  auto server = Serve(app);
  ASSERT_NE(server, nullptr);
  // The first request starts the ping and gives up after 100 ms. The second and third find it
  // still running and wait on the same answer, so the count stays at 1.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Get(*server, "/health").status, 503);
  EXPECT_EQ(blocked->calls.load(), 1) << "a hanging ping must not be joined by more threads";

  blocked->Release();
  // The finished ping answered for requests that waited for it; the next request pings anew.
  int status = 0;
  // The released ping finishes on its own thread, so early attempts may still see 503. The bound
  // of 50 ends the loop if the probe never recovers.
  for (int attempt = 0; attempt < 50 && status != 200; ++attempt) {
    status = Get(*server, "/health").status;
  }
  EXPECT_EQ(status, 200);
  // The first answer may still come from the released ping; a request after it pings anew.
  EXPECT_EQ(Get(*server, "/health").status, 200);
  // If the first 200 came from the released ping, the last request made the second call. If it
  // came from a fresh ping, the last request made the third. Hence at least 2, not exactly 2.
  EXPECT_GE(blocked->calls.load(), 2);
}

TEST(StatusCounts, EveryAnswerIsCountedOnceInItsClass) {
  probes::StatusCounts counts;
  http::Settings settings;
  // This handler gives an error its own status, or 500 when it has none. For one particular text
  // it fails itself, to reach the case in which the framework has to answer.
  settings.error_handler = counts.Counting([](http::Context& ctx, const errors::Error& error) {
    if (error.Text() == "handler cannot answer") return errors::Status(errors::Fail("broken"));
    ctx.SetStatus(http::StatusOf(error).value_or(500));
    ctx.SendText("error page");
    return errors::Status{};
  });
  http::App app(settings);
  app.Use(counts.Stage());
  app.Get("/ok", [](http::Context& ctx) {
    ctx.SendText("fine");
    return errors::Status{};
  });
  app.Get("/moved", [](http::Context& ctx) { return ctx.Redirect("/ok"); });
  app.Get("/fails", [](http::Context&) { return errors::Status(errors::Fail("database gone")); });
  app.Get("/fails-twice",
          [](http::Context&) { return errors::Status(errors::Fail("handler cannot answer")); });
  app.Get("/custom", [](http::Context& ctx) {
    ctx.SetStatus(204);
    return errors::Status{};
  });
  auto server = Serve(app);
  ASSERT_NE(server, nullptr);

  struct Case {
    std::string path;
    int status;
  } cases[] = {{"/ok", 200},      {"/ok", 200},    {"/custom", 204},     {"/moved", 302},
               {"/missing", 404}, {"/fails", 500}, {"/fails-twice", 500}};
  for (const auto& c : cases) EXPECT_EQ(Get(*server, c.path).status, c.status) << c.path;
  // Get sends no other method, so the request that must be refused with 405 is written out by
  // hand.
  auto method = http::testing::RoundTrip(server->Port(),
                                         "POST /ok HTTP/1.1\r\nHost: x\r\n"
                                         "Content-Length: 0\r\n\r\n");
  ASSERT_TRUE(method.has_value());
  EXPECT_EQ(method->status, 405);

  // The classes run from 1xx to 5xx. Two "/ok" and "/custom" make 3, "/moved" makes 1, "/missing"
  // and the refused POST make 2, and the two failing routes make 2: eight requests, eight counts.
  probes::StatusCounts::ByClass expected{0, 3, 1, 2, 2};
  EXPECT_EQ(counts.Snapshot(), expected);
}

// Checks the text against the exposition format: every sample line is "name value" or
// "name{label="v"} value", its family announced by # HELP and # TYPE before it, each family once.
void ExpectValidExposition(const std::string& text) {
  // The emptiness check has to come first, because back() on an empty string is undefined.
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n');
  std::regex help(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .+)");
  std::regex type(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge))");
  // A sample may have at most one label, and its value is NaN or a decimal number with an optional
  // exponent.
  std::regex sample(
      R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[a-zA-Z_][a-zA-Z0-9_]*="[^"\\]*"\})? (NaN|[-+]?[0-9]+(\.[0-9]+)?(e[-+]?[0-9]+)?))");
  std::set<std::string> typed;
  std::istringstream lines(text);
  std::string line, helped;
  std::smatch m;
  while (std::getline(lines, line)) {
    SCOPED_TRACE(line);
    if (std::regex_match(line, m, help)) {
      helped = m[1];
    } else if (std::regex_match(line, m, type)) {
      EXPECT_EQ(m[1], helped) << "TYPE follows its HELP";
      EXPECT_TRUE(typed.insert(m[1]).second) << "a family announced twice";
    } else if (std::regex_match(line, m, sample)) {
      // The first group is the name without its label, so labelled samples are matched to the same
      // family.
      EXPECT_TRUE(typed.contains(m[1])) << "a sample before its TYPE";
    } else {
      ADD_FAILURE() << "not an exposition line";
    }
  }
}

TEST(PrometheusText, IsValidExpositionWithTheFiguresCountsAndRatio) {
  struct Case {
    std::string name;
    std::uint64_t hits, misses;
    // Three hits and one miss give 3 / 4 = 0.75, five misses give 0 / 5, printed as a plain 0, and
    // no lookups give NaN.
    std::string ratio_line;
  } cases[] = {
      {"no lookups yet", 0, 0, "blog_page_cache_hit_ratio NaN\n"},
      {"three of four hit", 3, 1, "blog_page_cache_hit_ratio 0.75\n"},
      {"only misses", 0, 5, "blog_page_cache_hit_ratio 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    probes::Exposition e;
    e.figures.pid = {12.5, 4096, 3};
    e.figures.os = {40.25, 1u << 30, 4ull << 30, 0.5, 17};
    e.responses = {0, 10, 2, 3, 1};
    e.cache_hits = c.hits;
    e.cache_misses = c.misses;
    std::string text = probes::PrometheusText(e);
    ExpectValidExposition(text);
    // The newline at the end of each expected line makes the value match in full: "10" would
    // otherwise also be found in "100".
    for (const std::string& line :
         {c.ratio_line, std::string("blog_process_resident_memory_bytes 4096\n"),
          std::string("blog_host_memory_total_bytes 4294967296\n"),
          std::string("blog_host_cpu_percent 40.25\n"),
          std::string("blog_http_responses_total{class=\"2xx\"} 10\n"),
          std::string("blog_http_responses_total{class=\"5xx\"} 1\n"),
          "blog_page_cache_hits_total " + std::to_string(c.hits) + "\n"}) {
      EXPECT_NE(text.find(line), std::string::npos) << line << text;
    }
  }
}

}  // namespace
