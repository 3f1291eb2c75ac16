#include "http/monitor.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "http/app.h"
#include "http/testing/raw_client.h"

namespace {

using http::testing::RoundTrip;

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    monitor_ = std::make_unique<http::Monitor>(
        http::MonitorSettings{"blog.example <metrics>", std::chrono::milliseconds(50)});
    app_.Get("/metrics", monitor_->Page());
    auto started = app_.Start("127.0.0.1:0");
    ASSERT_TRUE(started);
    server_ = std::move(*started);
  }

  std::unique_ptr<http::Monitor> monitor_;
  http::App app_;
  std::unique_ptr<http::Server> server_;
};

TEST_F(MonitorTest, JsonOnlyForExactlyApplicationJson) {
  const auto json =
      RoundTrip(server_->Port(), "GET /metrics HTTP/1.1\r\nAccept: application/json\r\n\r\n");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->status, 200);
  EXPECT_EQ(json->Header("Content-Type"), "application/json");
  const auto figures = nlohmann::json::parse(json->body);
  for (const char* key : {"cpu", "ram", "conns"})
    EXPECT_TRUE(figures["pid"][key].is_number()) << key;
  for (const char* key : {"cpu", "ram", "total_ram", "load_avg", "conns"}) {
    EXPECT_TRUE(figures["os"][key].is_number()) << key;
  }
  EXPECT_GT(figures["pid"]["ram"].get<double>(), 0);
  EXPECT_GT(figures["os"]["total_ram"].get<double>(), figures["os"]["ram"].get<double>());

  for (const char* accept : {"text/html", "application/json, text/html", "Application/JSON"}) {
    SCOPED_TRACE(accept);
    const auto page = RoundTrip(
        server_->Port(), std::string("GET /metrics HTTP/1.1\r\nAccept: ") + accept + "\r\n\r\n");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<title>blog.example &lt;metrics&gt;</title>"), std::string::npos);
    EXPECT_EQ(page->body.find("http://"), std::string::npos) << "nothing from elsewhere";
    EXPECT_EQ(page->body.find("https://"), std::string::npos) << "nothing from elsewhere";
  }
}

TEST_F(MonitorTest, CountsItsOwnConnections) {
  http::testing::RawConnection held(server_->Port());
  ASSERT_TRUE(held.Send("GET /metrics HTTP/1.1\r\nAccept: application/json\r\n\r\n"));
  ASSERT_TRUE(held.Read());
  // The background task refreshes every 50 ms here; wait for a sample that saw the socket.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (monitor_->Latest().pid.conns < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // At least the listener and the held connection's server side.
  EXPECT_GE(monitor_->Latest().pid.conns, 2u);
  EXPECT_GE(monitor_->Latest().os.conns, monitor_->Latest().pid.conns);
}

TEST_F(MonitorTest, OnlyGetIsServed) {
  const auto head = RoundTrip(server_->Port(), "HEAD /metrics HTTP/1.1\r\n\r\n", true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 405);
  const auto post =
      RoundTrip(server_->Port(), "POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  EXPECT_EQ(post->Header("Allow"), "GET, HEAD");
}

}  // namespace
