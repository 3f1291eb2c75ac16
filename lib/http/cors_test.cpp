/*
 * Checks the origin matching by direct calls, then the whole middleware over a socket. The socket
 * test starts a new app and server for each case's settings, sends one raw request and compares
 * the status and the headers the case lists; headers it does not list go unchecked.
 */
#include "http/cors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/app.h"
#include "http/testing/raw_client.h"

namespace {

using http::testing::RoundTrip;

TEST(AllowedOrigin, PicksTheFirstMatchingEntry) {
  const struct {
    std::vector<std::string> origins;
    std::string origin;
    std::string allowed;
  } cases[] = {
      {{"*"}, "https://a.example", "*"},
      {{"*"}, "", "*"},
      {{"https://a.example"}, "https://a.example", "https://a.example"},
      {{"https://a.example"}, "https://b.example", ""},
      {{"https://a.example"}, "http://a.example", ""},
      {{"https://a.example", "*"}, "https://b.example", "*"},
      {{"https://*.example.com"}, "https://blog.example.com", "https://blog.example.com"},
      {{"https://*.example.com"}, "https://a.b.example.com", "https://a.b.example.com"},
      {{"https://*.example.com"}, "https://example.com", ""},
      {{"https://*.example.com"}, "https://badexample.com", ""},
      {{"https://*.example.com"}, "http://blog.example.com", ""},
      {{"https://*.example.com"}, "https://blog.example.com.evil.net", ""},
      {{"https://*.example.com"}, "blog.example.com", ""},
      {{"https://*.example.com:8443"}, "https://a.example.com:8443", "https://a.example.com:8443"},
      {{"https://*.example.com"}, "https://a.example.com:8443", ""},
      {{"https://*."}, "https://a.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    EXPECT_EQ(http::AllowedOrigin(c.origins, c.origin), c.allowed);
  }
}

class CorsOverSockets : public ::testing::Test {
 protected:
  // Replaces app_, so a server from an earlier call must be gone by then; the loop below sees to
  // it by ending each server's scope first.
  std::unique_ptr<http::Server> Serve(http::CorsSettings settings) {
    app_ = std::make_unique<http::App>();
    app_->Use(http::Cors(settings));
    app_->Any("/thing", [](http::Context& c) {
      // Added after the middleware's own Vary, so "Origin, Accept-Encoding" shows that the two are
      // joined, not replaced.
      c.AddVary("Accept-Encoding");
      c.SendText("thing");
      return errors::Status();
    });
    auto started = app_->Start("127.0.0.1:0");
    // EXPECT and not ASSERT, which needs a function returning void; the caller tests for null
    // instead.
    EXPECT_TRUE(started);
    return started ? std::move(*started) : nullptr;
  }
  std::unique_ptr<http::App> app_;
};

TEST_F(CorsOverSockets, SetsHeadersAndAnswersPreflights) {
  // Empty settings stand for the defaults. The last case asks for a path with no route, so its 204
  // shows that OPTIONS ends in the middleware.
  const struct {
    std::string name;
    http::CorsSettings settings;
    std::string request;
    int status;
    std::vector<std::pair<std::string, std::string>> headers;  // "<absent>" for none
  } cases[] = {
      {"defaults",
       {},
       "GET /thing HTTP/1.1\r\nHost: t\r\nOrigin: https://x.example\r\n\r\n",
       200,
       {{"Access-Control-Allow-Origin", "*"},
        {"Vary", "Origin, Accept-Encoding"},
        {"Access-Control-Allow-Methods", "<absent>"}}},
      {"other origin gets an empty header",
       {"https://blog.example", ""},
       "GET /thing HTTP/1.1\r\nHost: t\r\nOrigin: https://evil.example\r\n\r\n",
       200,
       {{"Access-Control-Allow-Origin", ""}}},
      {"listed origin, blanks removed",
       {" https://a.example , https://blog.example ", ""},
       "POST /thing HTTP/1.1\r\nHost: t\r\nOrigin: https://blog.example\r\nContent-Length: "
       "0\r\n\r\n",
       200,
       {{"Access-Control-Allow-Origin", "https://blog.example"}}},
      {"preflight with default methods",
       {},
       "OPTIONS /thing HTTP/1.1\r\nHost: t\r\nOrigin: https://x.example\r\n"
       "Access-Control-Request-Method: PUT\r\nAccess-Control-Request-Headers: X-A, X-B\r\n\r\n",
       204,
       {{"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Methods", "GET,POST,HEAD,PUT,DELETE,PATCH"},
        {"Access-Control-Allow-Headers", "X-A, X-B"},
        {"Vary", "Origin, Access-Control-Request-Method, Access-Control-Request-Headers"}}},
      {"preflight without request headers, configured methods",
       {"", "GET, POST"},
       "OPTIONS /thing HTTP/1.1\r\nHost: t\r\n\r\n",
       204,
       {{"Access-Control-Allow-Methods", "GET,POST"},
        {"Access-Control-Allow-Headers", "<absent>"}}},
      {"preflight ends the request whatever the path",
       {},
       "OPTIONS /admin/article/add HTTP/1.1\r\nHost: t\r\n\r\n",
       204,
       {{"Access-Control-Allow-Origin", "*"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Serve(c.settings);
    ASSERT_TRUE(server);
    const auto response = RoundTrip(server->Port(), c.request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    for (const auto& [name, value] : c.headers) {
      // A missing header reads as "<absent>", which keeps it apart from one sent empty, as in the
      // second case.
      EXPECT_EQ(response->Header(name).value_or("<absent>"), value) << name;
    }
    // The handler's "thing" would show here had a preflight for /thing gone on to it.
    if (c.status == 204) {
      EXPECT_EQ(response->body, "");
    }
  }
}

}  // namespace
