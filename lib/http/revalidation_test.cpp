// Revalidated answers over real sockets: which requests get a 304, and what a 304 keeps.
#include "http/revalidation.h"

#include <gtest/gtest.h>

#include <string>

#include "http/app.h"
#include "http/error.h"
#include "http/testing/raw_client.h"

namespace {

using http::testing::RawConnection;

// The quotes are part of the tag, as they are in the header field.
constexpr const char* kTag = "\"0123abcd\"";
constexpr const char* kPage = "<p>the page</p>";

// One app and one server serve the whole suite, while each case opens its own connection, so no
// case inherits the state of another's.
class RevalidationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    http::Settings settings;
    settings.error_handler = [](http::Context& c, const errors::Error& e) {
      c.SetStatus(http::StatusOf(e).value_or(500));
      c.SendText(e.Text());
      return errors::Status();
    };
    app_ = new http::App(std::move(settings));
    // The page as a public handler answers it: its body, a Vary, then the revalidation.
    const auto page = [](int status) {
      // The status is captured by value because the handler outlives this call. AnswerRevalidated
      // comes last, since it needs the final status: the 410 page must keep its body even when the
      // tag matches.
      return [status](http::Context& c) {
        c.SetStatus(status);
        c.SetBody(kPage, "text/html; charset=utf-8");
        c.AddVary("Accept-Encoding");
        http::AnswerRevalidated(c, kTag);
        return errors::Status();
      };
    };
    app_->Get("/page", page(200));
    app_->Post("/page", page(200));
    app_->Get("/gone", page(410));
    // Port 0 lets the system choose a free port, which the tests then ask the server for.
    auto started = app_->Start("127.0.0.1:0");
    ASSERT_TRUE(started) << started.error().Text();
    // The raw pointer takes over ownership; TearDownTestSuite deletes it.
    server_ = started->release();
  }

  // Deletes in reverse order of creation, the server before the app that started it. If the start
  // failed, server_ is still null and deleting it does nothing.
  static void TearDownTestSuite() {
    delete server_;
    delete app_;
  }

  static http::App* app_;
  static http::Server* server_;
};

http::App* RevalidationTest::app_ = nullptr;
http::Server* RevalidationTest::server_ = nullptr;

// Each case sends one conditional request and checks the status, the fields and the body, then
// sends a plain request on the same connection.
TEST_F(RevalidationTest, MatchingTagsGetANotModifiedWithoutTheBody) {
  const struct {
    std::string what;
    std::string method;
    std::string path;
    std::string conditions;  // header lines
    int status;
  } cases[] = {
      {"no condition", "GET", "/page", "", 200},
      {"the same tag", "GET", "/page", "If-None-Match: \"0123abcd\"\r\n", 304},
      {"another tag", "GET", "/page", "If-None-Match: \"0123abce\"\r\n", 200},
      {"star", "GET", "/page", "If-None-Match: *\r\n", 304},
      {"in a list", "GET", "/page", "If-None-Match: \"a\", \"0123abcd\", \"b\"\r\n", 304},
      {"a list without it", "GET", "/page", "If-None-Match: \"a\", \"b\"\r\n", 200},
      {"weak", "GET", "/page", "If-None-Match: W/\"0123abcd\"\r\n", 304},
      {"in a second field", "GET", "/page",
       "If-None-Match: \"a\"\r\nIf-None-Match: \"0123abcd\"\r\n", 304},
      {"malformed", "GET", "/page", "If-None-Match: 0123abcd\r\n", 200},
      {"HEAD with the tag", "HEAD", "/page", "If-None-Match: \"0123abcd\"\r\n", 304},
      {"HEAD without it", "HEAD", "/page", "", 200},
      {"POST never", "POST", "/page", "If-None-Match: \"0123abcd\"\r\nContent-Length: 0\r\n", 200},
      {"not a 200", "GET", "/gone", "If-None-Match: \"0123abcd\"\r\n", 410},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection connection(server_->Port());
    // The conditions bring their own line ends, so an empty string adds no line and the final
    // blank line still closes the header.
    ASSERT_TRUE(connection.Send(c.method + " " + c.path + " HTTP/1.1\r\nHost: t\r\n" +
                                c.conditions + "\r\n"));
    const bool head = c.method == "HEAD";
    // The flag is set for answers that bring no body. A HEAD answer still announces a
    // Content-Length, so its length field alone cannot tell the reader where the answer ends.
    const auto response = connection.Read(head || c.status == 304);
    // Stops the test here, as the checks below dereference the response.
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    // Tagged, revalidated every time, varying alike, whatever the status.
    EXPECT_EQ(response->Header("ETag"), kTag);
    EXPECT_EQ(response->Header("Cache-Control"), "public, no-cache");
    EXPECT_EQ(response->Header("Vary"), "Accept-Encoding");
    if (c.status == 304) {
      EXPECT_EQ(response->Header("Content-Type"), std::nullopt);
      EXPECT_EQ(response->Header("Content-Length"), std::nullopt);
    } else {
      EXPECT_EQ(response->Header("Content-Type"), "text/html; charset=utf-8");
      // HEAD must announce the length that GET would send, 15 bytes for this page.
      EXPECT_EQ(response->Header("Content-Length"), std::to_string(std::string(kPage).size()));
      if (!head) {
        EXPECT_EQ(response->body, kPage);
      }
    }
    // The connection stays usable: a 304 announced no body and sent none.
    ASSERT_TRUE(connection.Send("GET /page HTTP/1.1\r\nHost: t\r\n\r\n"));
    const auto next = connection.Read();
    ASSERT_TRUE(next);
    // Stray body bytes after the first answer would be read as the start of this one and break its
    // status line.
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(next->body, kPage);
  }
}

}  // namespace
