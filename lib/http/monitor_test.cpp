/*
 * Runs the monitoring page inside a real server on a loopback port and checks it over raw HTTP.
 * The fixture mounts a fast-refreshing monitor at /metrics; the tests then look at the choice
 * between JSON and HTML, the connection counts, the refused methods, and whether the policy
 * matches the inline texts actually served.
 */
#include "http/monitor.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "base64/base64.h"

#include "http/app.h"
#include "http/testing/raw_client.h"

namespace {

using http::testing::RoundTrip;

// Members are destroyed in reverse order, so the server goes first, then the app, and last the
// monitor whose page they serve.
class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The angle brackets in the title make missing escaping visible, and the short refresh gives
    // the counting test new samples quickly.
    monitor_ = std::make_unique<http::Monitor>(
        http::MonitorSettings{"blog.example <metrics>", std::chrono::milliseconds(50)});
    app_.Get("/metrics", monitor_->Page());
    // Port 0 lets the system pick a free port, which the tests read back from the server.
    auto started = app_.Start("127.0.0.1:0");
    ASSERT_TRUE(started);
    server_ = std::move(*started);
  }

  std::unique_ptr<http::Monitor> monitor_;
  http::App app_;
  std::unique_ptr<http::Server> server_;
};

TEST_F(MonitorTest, JsonOnlyForExactlyApplicationJson) {
  const auto json = RoundTrip(
      server_->Port(), "GET /metrics HTTP/1.1\r\nHost: t\r\nAccept: application/json\r\n\r\n");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->status, 200);
  EXPECT_EQ(json->Header("Content-Type"), "application/json");
  // Text that is not valid JSON makes parse throw, which also fails the test.
  const auto figures = nlohmann::json::parse(json->body);
  for (const char* key : {"cpu", "ram", "conns"})
    EXPECT_TRUE(figures["pid"][key].is_number()) << key;
  for (const char* key : {"cpu", "ram", "total_ram", "load_avg", "conns"}) {
    EXPECT_TRUE(figures["os"][key].is_number()) << key;
  }
  EXPECT_GT(figures["pid"]["ram"].get<double>(), 0);
  EXPECT_GT(figures["os"]["total_ram"].get<double>(), figures["os"]["ram"].get<double>());

  // A list that includes the JSON type and the same type in other letter case both get the page:
  // the header is compared as a whole, byte for byte.
  for (const char* accept : {"text/html", "application/json, text/html", "Application/JSON"}) {
    SCOPED_TRACE(accept);
    const auto page =
        RoundTrip(server_->Port(), std::string("GET /metrics HTTP/1.1\r\nHost: t\r\nAccept: ") +
                                       accept + "\r\n\r\n");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<title>blog.example &lt;metrics&gt;</title>"), std::string::npos);
    EXPECT_EQ(page->body.find("http://"), std::string::npos) << "nothing from elsewhere";
    EXPECT_EQ(page->body.find("https://"), std::string::npos) << "nothing from elsewhere";
  }
}

TEST_F(MonitorTest, CountsItsOwnConnections) {
  // This connection stays open for the whole test, so that later samples can count it.
  http::testing::RawConnection held(server_->Port());
  ASSERT_TRUE(held.Send("GET /metrics HTTP/1.1\r\nHost: t\r\nAccept: application/json\r\n\r\n"));
  // Once an answer has arrived, the server must have accepted the connection, so its side of the
  // socket exists.
  ASSERT_TRUE(held.Read());
  // The background task refreshes every 50 ms here; wait for a sample that saw the socket.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The deadline bounds the wait: if the count never reaches 2, the loop gives up after ten
  // seconds and the check below reports it.
  while (monitor_->Latest().pid.conns < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // At least the listener and the held connection's server side.
  EXPECT_GE(monitor_->Latest().pid.conns, 2u);
  EXPECT_GE(monitor_->Latest().os.conns, monitor_->Latest().pid.conns);
}

TEST_F(MonitorTest, OnlyGetIsServed) {
  const auto head = RoundTrip(server_->Port(), "HEAD /metrics HTTP/1.1\r\nHost: t\r\n\r\n", true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 405);
  const auto post =
      RoundTrip(server_->Port(), "POST /metrics HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  // The page's own handler names only "GET", so this value is set outside it.
  EXPECT_EQ(post->Header("Allow"), "GET, HEAD");
}

}  // namespace

namespace {

// Computes the digest anew from the served text, as a browser does, because the page's own helper
// is local to its source file.
std::string Sha256Source(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return "'sha256-" + base64::Encode({reinterpret_cast<const char*>(digest), sizeof digest}) + "'";
}

// The texts of every `<tag>...</tag>` element of the page.
std::vector<std::string> ElementTexts(const std::string& page, const std::string& tag) {
  std::vector<std::string> texts;
  const std::string open = "<" + tag + ">";
  const std::string close = "</" + tag + ">";
  // Only tags without attributes match. For "<style>a</style>" the position moves 7 bytes to the
  // "a", the text ends at the closing tag, and the next search goes on from the text's start.
  for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
    at += open.size();
    const std::size_t end = page.find(close, at);
    // An element that is never closed adds no text and ends the scan.
    if (end == std::string::npos) break;
    texts.push_back(page.substr(at, end - at));
  }
  return texts;
}

// The page inlines its style and script: the policy must allow exactly those (a browser would
// otherwise show a blank page after an edit of either), and nothing inline besides.
TEST_F(MonitorTest, PolicyAllowsExactlyThePagesOwnInlineStyleAndScript) {
  // Without an Accept header the answer is the HTML page, which carries the policy.
  const auto page = RoundTrip(server_->Port(), "GET /metrics HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(page);
  ASSERT_EQ(page->status, 200);
  // A missing header becomes an empty policy; that would pass the first check below but fail the
  // ones after it.
  const std::string policy = page->Header("Content-Security-Policy").value_or("");
  EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
  EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  EXPECT_NE(policy.find("connect-src 'self'"), std::string::npos) << policy;
  for (const char* tag : {"script", "style"}) {
    const auto texts = ElementTexts(page->body, tag);
    // The policy holds one digest for each kind, so a second inline element would be blocked.
    ASSERT_EQ(texts.size(), 1u) << tag;
    // The digest is expected directly after the directive's name, so a source placed before it
    // would fail this check.
    EXPECT_NE(policy.find(std::string(tag) + "-src " + Sha256Source(texts.front())),
              std::string::npos)
        << tag << ": " << policy;
  }
}

}  // namespace
