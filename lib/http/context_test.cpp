// What handlers do with the context: rendering through the views, cookies, request-local values.
#include "http/context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http/app.h"
#include "http/exchange.h"
#include "http/testing/raw_client.h"
#include "http/views.h"

// This test's stand-in for the template engine's data.
namespace tmpl {
class ViewData {
 public:
  std::string greeting;
};
}  // namespace tmpl

namespace {

using http::testing::RoundTrip;

// Writes its arguments into the page, so that a test reads in the body what reached Render: layout
// "_layout", name "main" and greeting "hi alice" give "[_layout|main:hi alice]".
class FakeViews final : public http::Views {
 public:
  errors::Result<std::string> Render(std::string_view name, const tmpl::ViewData& data,
                                     std::string_view layout) const override {
    if (name == "missing") return errors::Fail("template missing not found");
    return "[" + std::string(layout) + "|" + std::string(name) + ":" + data.greeting + "]";
  }
};

class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http::Settings settings;
    settings.views = std::make_shared<FakeViews>();
    // Turns a failed handler's error into a plain body, so a test can tell which error it was.
    settings.error_handler = [](http::Context& c, const errors::Error& e) {
      c.SendText("error: " + e.Text());
      return errors::Status();
    };
    app_ = std::make_unique<http::App>(std::move(settings));
    // Runs before the route's handler. The value is built as a std::string because /page asks for
    // it by that type.
    app_->Use([](http::Context& c, const http::Next& next) {
      c.SetLocal("user", std::string("alice"));
      return next();
    });
    // The status is set before Render, so a 201 in the answer shows that rendering did not replace
    // it. The user is dereferenced without a null check, which relies on the middleware above
    // having run.
    app_->Get("/page/:name", [](http::Context& c) -> errors::Status {
      c.SetStatus(201);
      tmpl::ViewData data;
      data.greeting = "hi ";
      data.greeting += *c.LocalAs<std::string>("user");
      return c.Render(c.Param("name"), data, c.Query("layout").value_or(""));
    });
    app_->Get("/cookie", [](http::Context& c) -> errors::Status {
      // Fields that are empty or off (domain, max-age, secure) must leave no trace in the header.
      // The expiry, 784111777 seconds after the epoch, is Sun, 06 Nov 1994 08:49:37 GMT.
      const http::Cookie cookie{
          .name = "token",
          .value = c.Query("value").value_or(""),
          .path = "/",
          .domain = "",
          .expires = std::chrono::system_clock::time_point(std::chrono::seconds(784111777)),
          .max_age = std::nullopt,
          .secure = false,
          .http_only = true,
          .same_site = http::Cookie::SameSite::kLax,
      };
      // Leaves before SendText when the cookie is refused, so the body is the error handler's
      // alone.
      if (auto set = c.SetCookie(cookie); !set) return set;
      c.SendText("set");
      return {};
    });
    app_->Get("/local", [](http::Context& c) {
      // Asking for the string as an int must give null, as must a name that was never set; either
      // one failing turns the body to "wrong".
      c.SendText(c.LocalAs<int>("user") == nullptr && c.Local("absent") == nullptr ? "typed"
                                                                                   : "wrong");
      return errors::Status();
    });
    app_->Get("/read", [](http::Context& c) {
      std::string all;
      for (const std::string& t : c.QueryAll("t")) all += "[" + t + "]";
      c.SendText("q=" + c.Query("q").value_or("-") + " t=" + all +
                 " cookie=" + std::string(c.Cookie("c").value_or("-")));
      return errors::Status();
    });
    // Port 0 lets the system pick a free port, which the requests read back from the server. A
    // failed assertion here keeps the test body from running, so no test goes on without a server.
    auto started = app_->Start("127.0.0.1:0");
    ASSERT_TRUE(started);
    server_ = std::move(*started);
  }

  std::optional<http::testing::Response> Get(const std::string& target) {
    return RoundTrip(server_->Port(), "GET " + target + " HTTP/1.1\r\nHost: t\r\n\r\n");
  }

  // Declared before server_ so that it is destroyed after it: the server goes while the app that
  // started it still exists.
  std::unique_ptr<http::App> app_;
  std::unique_ptr<http::Server> server_;
};

TEST_F(ContextTest, RenderSetsThePageAndLeavesTheStatus) {
  const auto inside = Get("/page/main?layout=_layout");
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->status, 201);
  EXPECT_EQ(inside->body, "[_layout|main:hi alice]");
  EXPECT_EQ(inside->Header("Content-Type"), "text/html; charset=utf-8");

  // The escaped slash keeps this one path segment, so it matches ":name", and the parameter
  // arrives still escaped.
  const auto alone = Get("/page/admin%2Flogin");
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->body, "[|admin%2Flogin:hi alice]");

  const auto failed = Get("/page/missing");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->body, "error: template missing not found");
  EXPECT_EQ(failed->Header("Content-Type"), "text/plain; charset=utf-8");
}

TEST_F(ContextTest, CookiesCannotSplitTheHeader) {
  const auto ok = Get("/cookie?value=abc.def-1_2");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->Header("Set-Cookie"),
            "token=abc.def-1_2; path=/; expires=Sun, 06 Nov 1994 08:49:37 GMT; HttpOnly; "
            "SameSite=Lax");
  // The query decodes these to "a;b", a line break with a second header, "a b", a quoted q and
  // "a,b". Each holds a byte that FormatSetCookie refuses in a value, so no cookie is set at all.
  for (const char* value : {"a%3Bb", "a%0D%0AX-Evil:%201", "a+b", "%22q%22", "a,b"}) {
    SCOPED_TRACE(value);
    const auto refused = Get(std::string("/cookie?value=") + value);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->Header("Set-Cookie"));
    EXPECT_FALSE(refused->Header("X-Evil"));
    EXPECT_EQ(refused->body, "error: cookie: invalid value");
  }
}

TEST_F(ContextTest, LocalsAreTyped) {
  const auto response = Get("/local");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "typed");
}

// "x=1; x=1; ...": `count` cookies for one Cookie header.
std::string CookieList(std::size_t count) {
  std::string list = "x=1";
  for (std::size_t i = 1; i < count; ++i) list += "; x=1";
  return list;
}

TEST_F(ContextTest, ReadsQueryAndCookiesWithinTheirBounds) {
  // Both Cookie headers of a request count against one bound. With kMaxCookies at 180, 100 + 79
  // cookies leave c as the 180th, which is read; 100 + 80 make it the 181st, which is not.
  const struct {
    std::string name;
    std::string request;
    std::string answer;
  } cases[] = {
      {"query values decoded in order",
       "GET /read?t=1&q=a+b&t=%32&q=second HTTP/1.1\r\nHost: t\r\n\r\n", "q=a b t=[1][2] cookie=-"},
      {"neither", "GET /read?&& HTTP/1.1\r\nHost: t\r\n\r\n", "q=- t= cookie=-"},
      {"the last cookie within the bound, over two headers",
       "GET /read HTTP/1.1\r\nHost: t\r\nCookie: " + CookieList(100) +
           "\r\nCookie: " + CookieList(http::kMaxCookies - 101) + "; c=seen\r\n\r\n",
       "q=- t= cookie=seen"},
      {"the first cookie past it, over two headers",
       "GET /read HTTP/1.1\r\nHost: t\r\nCookie: " + CookieList(100) +
           "\r\nCookie: " + CookieList(http::kMaxCookies - 100) + "; c=unseen\r\n\r\n",
       "q=- t= cookie=-"},
      {"past it in one header",
       "GET /read HTTP/1.1\r\nHost: t\r\nCookie: " + CookieList(http::kMaxCookies) +
           "; c=unseen\r\n\r\n",
       "q=- t= cookie=-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = RoundTrip(server_->Port(), c.request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, c.answer);
  }
}

TEST(CookieHeader, ParsesPairsInOrder) {
  // Only the first '=' splits a piece, so "a=1=2" keeps "1=2" as its value, and a lone quote is no
  // pair to strip.
  const struct {
    std::string header;
    std::vector<std::pair<std::string_view, std::string_view>> cookies;
  } cases[] = {
      {"", {}},
      {"a=1", {{"a", "1"}}},
      {"a=1; b=2;c=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      {" jwt = \"x.y.z\" ", {{"jwt", "x.y.z"}}},
      {"novalue; =orphan; a=", {{"a", ""}}},
      {"a=1=2", {{"a", "1=2"}}},
      {"a=\"", {{"a", "\""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(http::ParseCookieHeader(c.header), c.cookies);
  }
}

// A header value cannot split the answer: CR, LF and NUL are dropped wherever they stand, also at
// either end of the eight-byte words the value is scanned in, and in the bytes after the last one.
TEST(ResponseHeader, DropsLineBreaksAndNulAnywhere) {
  const std::string clean = "0123456789abcdefghi";  // two words and three bytes more
  for (const char control : {'\r', '\n', '\0'}) {
    // Runs one past the last byte, so that the control is also appended.
    for (std::size_t at = 0; at <= clean.size(); ++at) {
      std::string value = clean;
      // The count-and-char form puts in a NUL like any other byte.
      value.insert(at, 1, control);
      SCOPED_TRACE(::testing::Message() << "byte " << int(control) << " at " << at);
      // A new exchange each round keeps the headers of earlier rounds out of the comparison.
      http::Exchange exchange;
      http::Context context(exchange);
      context.SetHeader("X-Value", value);
      context.AddHeader("X-Added", value);
      EXPECT_EQ(context.ResponseHeader("X-Value"), clean);
      EXPECT_EQ(context.ResponseHeader("X-Added"), clean);
    }
  }
  http::Exchange exchange;
  http::Context context(exchange);
  context.SetHeader("X-Value", clean);
  EXPECT_EQ(context.ResponseHeader("X-Value"), clean);
}

}  // namespace
