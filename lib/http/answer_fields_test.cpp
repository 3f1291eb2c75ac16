// The fields every answer carries, whoever made it, and the requests the engine refuses for
// their Host field: raw requests over real sockets against a small application.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "http/app.h"
#include "http/error.h"
#include "http/http_date.h"
#include "http/revalidation.h"
#include "http/testing/raw_client.h"

namespace {

namespace fs = std::filesystem;
using http::testing::RawConnection;
using http::testing::RoundTrip;

// One application and one server, shared by all tests of the suite. The handlers keep no state
// between requests, so the tests do not depend on their order.
class AnswerFieldsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A writable array, because mkdtemp replaces the X characters in place; afterwards it holds
    // the real directory name.
    char pattern[] = "/tmp/http_answer_fields_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = new fs::path(pattern);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the server starts.
    std::ofstream(*root_ / "style.css") << "body{}";

    http::Settings settings;
    // Small enough that the 100-byte body in the table below exceeds it, while the 3-byte form
    // body stays under it.
    settings.body_limit = 64;
    // An error that carries no HTTP status is answered with 500, which is what the plain error of
    // /fail relies on. The error's text becomes the body.
    settings.error_handler = [](http::Context& c, const errors::Error& e) {
      c.SetStatus(http::StatusOf(e).value_or(500));
      c.SendText(e.Text());
      return errors::Status();
    };
    app_ = new http::App(std::move(settings));
    app_->Static(root_->string());
    app_->Get("/", [](http::Context& c) {
      c.SendText("home");
      return errors::Status();
    });
    app_->Post("/form", [](http::Context& c) {
      c.SendText("posted");
      return errors::Status();
    });
    // The tag is fixed, so a request can send the same one in If-None-Match and expect 304 in
    // place of the page.
    app_->Get("/page", [](http::Context& c) {
      c.SetBody("<p>page</p>", "text/html; charset=utf-8");
      http::AnswerRevalidated(c, "\"page-tag\"");
      return errors::Status();
    });
    // The return type is spelled out because Fail yields a std::unexpected, which has to be
    // converted to a Status.
    app_->Get("/fail", [](http::Context&) -> errors::Status { return errors::Fail("broken"); });
    app_->Get("/own-policy", [](http::Context& c) {
      c.SetHeader("Referrer-Policy", "no-referrer");
      c.SendText("own");
      return errors::Status();
    });
    // Port 0 lets the system choose a free port, so parallel runs do not collide; Port() tells the
    // tests which one it was.
    auto started = app_->Start("127.0.0.1:0");
    ASSERT_TRUE(started) << started.error().Text();
    // Takes ownership out of the Result, which ends with this function; TearDownTestSuite deletes
    // the server.
    server_ = started->release();
  }

  // Reverse order of creation: the server goes before the application that started it, and the
  // directory is removed once nothing serves from it.
  static void TearDownTestSuite() {
    delete server_;
    delete app_;
    fs::remove_all(*root_);
    delete root_;
  }

  static std::uint16_t Port() { return server_->Port(); }

  static fs::path* root_;
  static http::App* app_;
  static http::Server* server_;
};

fs::path* AnswerFieldsTest::root_ = nullptr;
http::App* AnswerFieldsTest::app_ = nullptr;
http::Server* AnswerFieldsTest::server_ = nullptr;

TEST_F(AnswerFieldsTest, EveryStatusCarriesDateAndTheCheapSecurityFields) {
  // The settings above leave the header limit alone, so this field of 8192 bytes plus its name has
  // to exceed the default one.
  const std::string too_large_header =
      "GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(8192, 'a') + "\r\n\r\n";
  // Each row reaches its answer by a different way: handlers, static files, routing, refused
  // requests and failures. The If-Modified-Since date lies an hour ahead, so it is later than the
  // file's modification time whatever the delay since the suite began.
  const struct {
    std::string what;
    std::string request;
    int status;
  } cases[] = {
      {"a handler's answer", "GET / HTTP/1.1\r\nHost: t\r\n\r\n", 200},
      {"a static file", "GET /style.css HTTP/1.1\r\nHost: t\r\n\r\n", 200},
      {"a static file not modified",
       "GET /style.css HTTP/1.1\r\nHost: t\r\nIf-Modified-Since: " +
           http::FormatHttpDate(std::chrono::system_clock::now() + std::chrono::hours(1)) +
           "\r\n\r\n",
       304},
      {"a revalidated page", "GET /page HTTP/1.1\r\nHost: t\r\nIf-None-Match: \"page-tag\"\r\n\r\n",
       304},
      {"no route", "GET /nowhere HTTP/1.1\r\nHost: t\r\n\r\n", 404},
      {"a wrong method", "PUT / HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n", 405},
      {"an unknown method", "BREW / HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"a malformed target", "GET nowhere HTTP/1.1\r\nHost: t\r\n\r\n", 400},
      {"a missing Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"an unreadable request line", "GET / HTTP/9\r\nHost: t\r\n\r\n", 400},
      {"a body over the limit",
       "POST /form HTTP/1.1\r\nHost: t\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'x'),
       413},
      {"a header over the limit", too_large_header, 431},
      {"a failing handler", "GET /fail HTTP/1.1\r\nHost: t\r\n\r\n", 500},
      {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rounded down because an HTTP date has whole seconds. An answer made at 5.7 s says 5, which
    // would look older than an unrounded start of 5.3 s. The upper bound needs no rounding, since
    // cutting off the fraction only makes the date earlier.
    const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto response = RoundTrip(Port(), c.request);
    const auto after = std::chrono::system_clock::now();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status) << response->body;
    // Counted as well as read, so a second Date field would be noticed.
    EXPECT_EQ(response->HeaderCount("Date"), 1u);
    const auto date = http::ParseHttpDate(response->Header("Date").value_or(""));
    ASSERT_TRUE(date) << response->Header("Date").value_or("(none)");
    EXPECT_GE(*date, before);
    EXPECT_LE(*date, after);
    EXPECT_EQ(response->Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(response->Header("Referrer-Policy"), "strict-origin-when-cross-origin");
  }
}

// The handler sets a policy other than the default one, so the count shows that the default was
// not added and the value shows which of the two was kept.
TEST_F(AnswerFieldsTest, AFieldTheAnswerSetsItselfIsNotRepeated) {
  const auto response = RoundTrip(Port(), "GET /own-policy HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->HeaderCount("Referrer-Policy"), 1u);
  EXPECT_EQ(response->Header("Referrer-Policy"), "no-referrer");
}

// Each row states the expected status and whether the connection ends after the answer. The last
// row also carries a body, so the refusal has to hold for a request with content too.
TEST_F(AnswerFieldsTest, HostIsRequiredOnHttp11AndNeverTwice) {
  const struct {
    std::string request;
    int status;
    bool closes;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: t\r\n\r\n", 200, false},
      {"GET / HTTP/1.1\r\nHost:\r\n\r\n", 200, false},  // empty: a URI without authority
      {"GET / HTTP/1.1\r\n\r\n", 400, true},
      {"GET / HTTP/1.1\r\nhOsT: t\r\n\r\n", 200, false},
      {"GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400, true},
      {"GET / HTTP/1.0\r\n\r\n", 200, true},  // 1.0 closes unless told otherwise
      {"GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", 400, true},
      {"POST /form HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", 400, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    // A connection held open by the test, because what happens to it after the answer is part of
    // the check.
    RawConnection connection(Port());
    ASSERT_TRUE(connection.Send(c.request));
    const auto response = connection.Read();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status) << response->body;
    if (c.status == 400) {
      // Ties the 400 to the Host field, so a refusal for some other reason does not pass.
      EXPECT_NE(response->body.find("Host"), std::string::npos);
    }
    if (c.closes) {
      EXPECT_TRUE(connection.WaitClosed());
    } else {
      // A second request on the same connection proves that it is still usable and that nothing of
      // the first request was left over to be read as the start of this one.
      ASSERT_TRUE(connection.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n"));
      const auto next = connection.Read();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->status, 200);
    }
  }
}

}  // namespace
