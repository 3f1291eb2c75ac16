// A shared body with a sealed file goes out from that file (sendfile) over real sockets: whole and
// in order however slowly the client reads, never for HEAD or 304, and a client that leaves or
// stops reading mid-body ends only its own connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "http/app.h"
#include "http/body_file.h"
#include "http/testing/raw_client.h"

namespace {

using namespace std::chrono_literals;
using http::testing::RawConnection;

// Larger than any socket buffer, so that the file goes out in many partial sends; not one
// repeated byte, so that a piece sent twice or skipped shows.
std::shared_ptr<const std::string> Page() {
  static const auto page = [] {
    auto bytes = std::make_shared<std::string>(6 * 1024 * 1024 + 123, '\0');
    for (std::size_t i = 0; i < bytes->size(); ++i) {
      (*bytes)[i] = static_cast<char>('0' + (i * 31 + i / 4093) % 75);
    }
    return std::shared_ptr<const std::string>(std::move(bytes));
  }();
  return page;
}

class BodyFileSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = http::BodyFile::Of(*Page());
    ASSERT_GE(file_.Descriptor(), 0);
    http::Settings settings;
    settings.write_stall_timeout = 300ms;
    settings.linger_timeout = 200ms;
    app_ = std::make_unique<http::App>(std::move(settings));
    const int file = file_.Descriptor();
    app_->Get("/page", [file](http::Context& c) {
      c.SetSharedBody(Page(), "text/html; charset=utf-8", file);
      return errors::Status();
    });
    app_->Get("/unchanged", [file](http::Context& c) {
      c.SetSharedBody(Page(), "text/html; charset=utf-8", file);
      c.SetStatus(304);
      return errors::Status();
    });
    app_->Get("/replaced", [file](http::Context& c) {
      c.SetSharedBody(Page(), "text/html; charset=utf-8", file);
      c.SendText("own body");
      return errors::Status();
    });
    app_->Get("/small", [](http::Context& c) {
      c.SendText("small");
      return errors::Status();
    });
    auto started = app_->Start("127.0.0.1:0");
    ASSERT_TRUE(started) << started.error().Text();
    server_ = std::move(*started);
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

  // The server still answers, on a new connection.
  void ExpectServing() {
    RawConnection next(server_->Port());
    ASSERT_TRUE(next.Send("GET /small HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto answer = next.Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "small");
  }

  http::BodyFile file_;
  std::unique_ptr<http::App> app_;
  std::unique_ptr<http::Server> server_;
};

// Each answer on one keep-alive connection is whole and framed: what follows a body sent from its
// file (or a header that had none) is the next answer, not leftover bytes.
TEST_F(BodyFileSendTest, AnswersOnOneConnectionAreWholeAndFramed) {
  const struct {
    const char* method;
    const char* target;
    int status;
    bool head;
    std::string body;
    std::string length;  // the Content-Length field, empty when there is none
  } cases[] = {
      {"GET", "/page", 200, false, *Page(), std::to_string(Page()->size())},
      {"HEAD", "/page", 200, true, "", std::to_string(Page()->size())},
      {"GET", "/unchanged", 304, false, "", ""},
      {"GET", "/replaced", 200, false, "own body", "8"},
      {"GET", "/page", 200, false, *Page(), std::to_string(Page()->size())},
  };
  RawConnection connection(server_->Port());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    ASSERT_TRUE(
        connection.Send(std::string(c.method) + " " + c.target + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    const auto answer = connection.Read(c.head);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->Header("Content-Length").value_or(""), c.length);
    EXPECT_TRUE(answer->body == c.body) << "body of " << answer->body.size() << " bytes";
  }
}

// A client with a small receive buffer that reads in small pieces, with pauses: the socket fills,
// sendfile takes part of what is left or nothing, and the server waits and goes on.
TEST_F(BodyFileSendTest, SlowReaderGetsTheBodyByteForByte) {
  RawConnection reader(server_->Port(), 10000, 4096);
  ASSERT_TRUE(
      reader.Send("GET /page HTTP/1.1\r\nHost: x\r\n\r\nGET /small HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::this_thread::sleep_for(100ms);  // well within the write-stall time-out
  std::string received;
  char piece[1500];
  const std::string ending = "\r\n\r\nsmall";
  for (int i = 0; !received.ends_with(ending); ++i) {
    const ssize_t n = ::recv(reader.Descriptor(), piece, sizeof piece, 0);
    ASSERT_GT(n, 0) << "after " << received.size() << " bytes";
    received.append(piece, static_cast<std::size_t>(n));
    if (i % 512 == 0) std::this_thread::sleep_for(20ms);
  }
  const std::size_t body_start = received.find("\r\n\r\n") + 4;
  ASSERT_TRUE(received.starts_with("HTTP/1.1 200 OK\r\n"));
  const std::string body = received.substr(body_start, Page()->size());
  EXPECT_TRUE(body == *Page());
  EXPECT_TRUE(received.substr(body_start + Page()->size()).starts_with("HTTP/1.1 200 OK\r\n"));
}

// A client that leaves mid-body, by closing or by a reset, or that stops reading, ends its own
// connection (the last at the write-stall time-out); the server goes on serving.
TEST_F(BodyFileSendTest, ClientThatLeavesOrStopsMidBodyEndsOnlyItsConnection) {
  for (const char* how : {"close", "reset", "stop reading"}) {
    SCOPED_TRACE(how);
    {
      RawConnection reader(server_->Port(), 10000, 4096);
      ASSERT_TRUE(reader.Send("GET /page HTTP/1.1\r\nHost: x\r\n\r\n"));
      char piece[8192];
      ASSERT_GT(::recv(reader.Descriptor(), piece, sizeof piece, 0), 0);
      if (std::string_view(how) == "reset") {
        ASSERT_TRUE(reader.ResetNow());
      } else if (std::string_view(how) == "stop reading") {
        EXPECT_TRUE(AllConnectionsClosed());
      }
    }
    EXPECT_TRUE(AllConnectionsClosed());
    ExpectServing();
  }
}

}  // namespace
