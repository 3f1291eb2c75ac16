// Connections that stall at each step are closed after the configured time-outs (short ones
// here), so no client can hold a connection open forever.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "http/app.h"
#include "http/error.h"
#include "http/testing/raw_client.h"

namespace {

using namespace std::chrono_literals;
using http::testing::RawConnection;

class TimeoutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/http_timeouts_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    directory_ = pattern;
    std::ofstream(directory_ / "big.bin") << std::string(32 * 1024 * 1024, 'b');

    http::Settings settings;
    settings.header_timeout = 300ms;
    settings.body_stall_timeout = 300ms;
    settings.idle_timeout = 400ms;
    settings.write_stall_timeout = 300ms;
    settings.linger_timeout = 200ms;
    settings.error_handler = [](http::Context& c, const errors::Error& e) {
      c.SetStatus(http::StatusOf(e).value_or(500));
      c.SendText(e.Text());
      return errors::Status();
    };
    app_ = std::make_unique<http::App>(std::move(settings));
    app_->Static(directory_.string());
    app_->Any("/", [](http::Context& c) {
      c.SendText("ok");
      return errors::Status();
    });
    auto started = app_->Start("127.0.0.1:0");
    ASSERT_TRUE(started) << started.error().Text();
    server_ = std::move(*started);
  }

  void TearDown() override {
    server_.reset();
    std::filesystem::remove_all(directory_);
  }

  // Waits (bounded) until the server holds no connection.
  bool AllConnectionsClosed() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (server_->Connections() != 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  std::filesystem::path directory_;
  std::unique_ptr<http::App> app_;
  std::unique_ptr<http::Server> server_;
};

TEST_F(TimeoutsTest, StalledRequestsAreAnswered408AndClosed) {
  const struct {
    const char* name;
    const char* sent;
  } cases[] = {
      {"request line unfinished", "GET / HT"},
      {"headers unfinished", "GET / HTTP/1.1\r\nHost: x\r\n"},
      {"body stalls", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc"},
      {"chunked body stalls",
       "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(server_->Port());
    ASSERT_TRUE(connection.Send(c.sent));
    const auto response = connection.Read();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 408);
    EXPECT_EQ(response->body, "Request Timeout");
    EXPECT_TRUE(connection.WaitClosed());
  }
}

TEST_F(TimeoutsTest, HeadersTrickledByteByByteStillMeetTheirDeadline) {
  // Each byte arrives well within the time-out, but the whole header block does not: the
  // deadline counts from the first byte, not from the last one.
  RawConnection connection(server_->Port());
  // About four seconds of trickling against a 300 ms deadline: far enough apart that a loaded
  // machine cannot blur "from the first byte" into "from the last one".
  const std::string request = "GET / HTTP/1.1\r\nX-Slow: " + std::string(400, 'a');
  const auto started = std::chrono::steady_clock::now();
  bool refused = false;
  for (char byte : request) {
    if (!connection.Send(std::string(1, byte))) {
      refused = true;
      break;
    }
    std::this_thread::sleep_for(10ms);
    if (server_->Connections() == 0) {
      refused = true;
      break;
    }
  }
  EXPECT_TRUE(refused);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
}

TEST_F(TimeoutsTest, IdleConnectionsAreClosedWithoutAnswer) {
  {
    RawConnection silent(server_->Port());
    EXPECT_FALSE(silent.Read()) << "nothing is answered to a connection that sent nothing";
  }
  RawConnection kept(server_->Port());
  ASSERT_TRUE(kept.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto response = kept.Read();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "ok");
  EXPECT_TRUE(kept.WaitClosed());
  EXPECT_TRUE(AllConnectionsClosed());
}

TEST_F(TimeoutsTest, ReaderThatStopsReadingIsDropped) {
  RawConnection reader(server_->Port(), 10000, 4096);
  ASSERT_TRUE(reader.Send("GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The client reads nothing; the server's write stalls once the socket buffers are full.
  EXPECT_TRUE(AllConnectionsClosed());
}

TEST_F(TimeoutsTest, ReaderThatResetsMidResponseIsDropped) {
  {
    RawConnection reader(server_->Port(), 10000, 4096);
    ASSERT_TRUE(reader.Send("GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(reader.ResetNow());
  }
  EXPECT_TRUE(AllConnectionsClosed());
  RawConnection next(server_->Port());
  ASSERT_TRUE(next.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  const auto response = next.Read();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "ok");
}

// Sends the body one byte every 50 ms, each well within the stall time-out, until the server
// answers or `limit` passes; true when it answered first.
bool TrickleUntilAnswered(RawConnection& connection, std::string_view body,
                          std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (std::size_t i = 0; std::chrono::steady_clock::now() < end; ++i) {
    pollfd readable{connection.Descriptor(), POLLIN, 0};
    if (::poll(&readable, 1, 0) == 1) return true;
    if (i < body.size() && !connection.Send(body.substr(i, 1))) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// A body that keeps trickling in meets the body's deadline or the minimum rate, though no read
// ever stalls.
TEST(BodyPace, TrickledBodiesAreAnswered408AndClosed) {
  const struct {
    const char* name;
    std::chrono::milliseconds body_timeout;
    std::size_t min_rate;  // bytes a second
    bool chunked;
  } cases[] = {
      {"longer than the body's deadline", 600ms, 0, false},
      {"chunked, longer than the body's deadline", 600ms, 0, true},
      {"slower than the minimum rate", 60s, 100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    http::Settings settings;
    settings.body_stall_timeout = 300ms;
    settings.body_timeout = c.body_timeout;
    settings.body_min_rate = c.min_rate;
    settings.body_rate_grace = 200ms;
    settings.linger_timeout = 200ms;
    http::App app(std::move(settings));
    app.Post("/", [](http::Context& c) {
      c.SendText("ok");
      return errors::Status();
    });
    auto server = app.Start("127.0.0.1:0");
    ASSERT_TRUE(server);

    RawConnection connection((*server)->Port(), 2000);
    const std::string body(1000, 'b');
    ASSERT_TRUE(connection.Send(std::string("POST / HTTP/1.1\r\nHost: x\r\n") +
                                (c.chunked ? "Transfer-Encoding: chunked\r\n\r\n3e8\r\n"
                                           : "Content-Length: 1000\r\n\r\n")));
    // About 20 bytes a second for up to four seconds: far beyond the deadline and below the rate.
    EXPECT_TRUE(TrickleUntilAnswered(connection, body, 4s));
    const auto response = connection.Read();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 408);
    EXPECT_EQ(response->body, "Request Timeout");
    EXPECT_TRUE(connection.WaitClosed());
  }
}

TEST(BodyPace, BodyThatKeepsTheRateIsRead) {
  http::Settings settings;
  settings.body_min_rate = 100;
  settings.body_rate_grace = 200ms;
  http::App app(std::move(settings));
  app.Post("/", [](http::Context& c) {
    c.SendText("got " + std::to_string(c.Body().size()));
    return errors::Status();
  });
  auto server = app.Start("127.0.0.1:0");
  ASSERT_TRUE(server);
  // A second in pieces of 100 bytes every 100 ms: ten times the minimum rate.
  RawConnection connection((*server)->Port());
  ASSERT_TRUE(connection.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n"));
  for (int i = 0; i < 10; ++i) {
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(connection.Send(std::string(100, 'b')));
  }
  const auto response = connection.Read();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "got 1000");
}

}  // namespace
