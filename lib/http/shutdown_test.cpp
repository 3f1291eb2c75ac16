// The graceful stop: a request in flight is answered, idle connections and the listener close at
// once, and a request that outlasts the drain limit does not hold the stop up beyond it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "http/app.h"
#include "http/testing/raw_client.h"
#include "support/process.h"

namespace {

using namespace std::chrono_literals;
using http::testing::RawConnection;

// A handler that blocks until the test lets it go, and tells when it has started.
class Gate {
 public:
  void Enter() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, 20s, [this] { return open_; });
  }
  bool WaitEntered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [this] { return entered_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

class ShutdownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http::Settings settings;
    settings.io_threads = 2;
    settings.worker_threads = 4;
    app_ = std::make_unique<http::App>(std::move(settings));
    app_->Get("/", [](http::Context& c) {
      c.SendText("home");
      return errors::Status();
    });
    app_->Any("/slow", [this](http::Context& c) {
      gate_.Enter();
      c.SendText("finished " + c.Body());
      return errors::Status();
    });
    auto started = app_->Start("127.0.0.1:0");
    ASSERT_TRUE(started) << started.error().Text();
    server_ = std::move(*started);
    port_ = server_->Port();
  }

  // Runs Shutdown on its own thread and reports when it has returned.
  void ShutdownInBackground(std::chrono::milliseconds limit) {
    stopper_ = std::thread([this, limit] {
      server_->Shutdown(limit);
      stopped_ = true;
    });
  }
  // Waits (bounded) until the listener refuses connections.
  bool WaitRefusing() {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (support::process::PortAccepts(port_)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // Waits (bounded) until the server holds `count` connections.
  bool WaitConnections(std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (server_->Connections() != count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  void TearDown() override {
    gate_.Open();
    if (stopper_.joinable()) stopper_.join();
    server_.reset();
  }

  Gate gate_;
  std::unique_ptr<http::App> app_;
  std::unique_ptr<http::Server> server_;
  std::uint16_t port_ = 0;
  std::thread stopper_;
  std::atomic<bool> stopped_{false};
};

TEST_F(ShutdownTest, RequestsInFlightFinishIdleConnectionsCloseNewOnesAreRefused) {
  RawConnection idle(port_);
  ASSERT_TRUE(idle.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_EQ(idle.Read()->status, 200);

  // One request inside its handler, one whose body is still arriving.
  RawConnection handling(port_);
  ASSERT_TRUE(handling.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(gate_.WaitEntered());
  RawConnection uploading(port_);
  ASSERT_TRUE(uploading.Send("POST /slow HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhal"));

  ShutdownInBackground(10s);
  ASSERT_TRUE(WaitRefusing());
  EXPECT_TRUE(idle.WaitClosed()) << "an idle keep-alive connection is closed at once";
  EXPECT_FALSE(stopped_);

  ASSERT_TRUE(uploading.Send("f!"));
  gate_.Open();
  const std::pair<RawConnection*, std::string> answered[] = {{&handling, "finished "},
                                                             {&uploading, "finished half!"}};
  for (const auto& [connection, body] : answered) {
    SCOPED_TRACE(body);
    auto response = connection->Read();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, body);
    EXPECT_EQ(response->Header("Connection"), "close");
    EXPECT_TRUE(connection->WaitClosed());
  }
  stopper_.join();
  EXPECT_TRUE(stopped_);
}

TEST_F(ShutdownTest, ClientThatNeverFinishesItsRequestHoldsTheStopOnlyForTheLimit) {
  RawConnection stalled(port_, 20000);
  ASSERT_TRUE(stalled.Send("GET / HTTP/1.1\r\nHo"));
  ASSERT_TRUE(stalled.Send("st"));
  ASSERT_TRUE(WaitConnections(1));

  const auto start = std::chrono::steady_clock::now();
  server_->Shutdown(300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 5s) << "the header time-out (60 s) is not waited for";
}

// A client whose connection the kernel completed just before the stop, request and all, is
// answered: the stop takes what the listener still holds and what the accept loop still has
// queued before it waits for the open connections.
TEST(ShutdownRaceTest, ConnectionAcceptedJustBeforeTheStopIsAnswered) {
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    http::App app;
    app.Get("/", [](http::Context& c) {
      c.SendText("home");
      return errors::Status();
    });
    auto started = app.Start("127.0.0.1:0");
    ASSERT_TRUE(started) << started.error().Text();
    std::unique_ptr<http::Server> server = std::move(*started);
    RawConnection client(server->Port());
    ASSERT_TRUE(client.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::thread stopper([&] { server->Shutdown(5s); });
    const auto response = client.Read();
    stopper.join();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->body, "home");
  }
}

}  // namespace
