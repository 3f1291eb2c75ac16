// The request pipeline as clients meet it: raw requests over real sockets against a small
// application, each case checked for its status, headers, body and whether the connection stays.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "http/app.h"
#include "http/error.h"
#include "http/testing/raw_client.h"

namespace {

using http::testing::RawConnection;
using http::testing::RoundTrip;

// Shows the error's status and text, so that cases can tell the framework's errors apart.
errors::Status ShowError(http::Context& context, const errors::Error& error) {
  // StatusOf yields nothing for an error without a status of its own, such as a thrown
  // runtime_error, and 500 stands in. A wrapped framework error counts as one of these: "/fail"
  // wraps a 404 and is expected to come out as "error 500: loading: gone".
  const int status = http::StatusOf(error).value_or(500);
  context.SetStatus(status);
  context.SendText("error " + std::to_string(status) + ": " + error.Text());
  // The empty Status reports success. A handler that returns a failure here is answered with 500
  // instead, as the EngineErrors cases check.
  return {};
}

// Lets a request through the "/admin" prefix only with X-Let-In, like an access gate would;
// the exact path "/admin/login" passes unchecked.
http::Task AdminGate(http::Context& context, http::Next next) {
  // Set before the decision, so that redirects, admitted requests and 404s behind the gate all
  // carry it. The cases read it back to see that the gate ran and which path it was given:
  // "/admin/" for an absolute-form target, without scheme and host.
  context.SetHeader("X-Gate", std::string(context.Path()));
  // The comparison is exact, while routing ignores case and a trailing slash. "/Admin/Login" would
  // reach the login route but differs here, so it is redirected with 302; the mismatch errs
  // towards gating.
  if (context.Path() == "/admin/login" || context.HasHeader("X-Let-In")) {
    // Runs the rest of the chain and passes its result back unchanged. Not awaiting next is what
    // keeps a refused request from its handler.
    co_return co_await next();
  }
  co_return context.Redirect("/admin/login");
}

// Makes a handler that answers with a fixed text. The text is captured by value, because the app
// keeps the handler and calls it long after this function has returned.
http::Handler Text(std::string text) {
  return [text](http::Context& context) {
    context.SendText(text);
    return errors::Status();
  };
}

// Builds the application that the EngineTest cases talk to; nothing listens until Start. The
// settings are moved into the app, so they must be complete before it is constructed. The expected
// texts in Cases depend on the exact output of these handlers.
http::App MakeApp() {
  http::Settings settings;
  settings.error_handler = ShowError;
  settings.io_threads = 2;
  settings.worker_threads = 4;
  http::App app(std::move(settings));
  app.Get("/", Text("home"));
  app.Get("/tag/:tag", [](http::Context& c) {
    c.SendText("tag=" + std::string(c.Param("tag")));
    return errors::Status();
  });
  // The dereference needs no check, because the <int> constraint admits only segments that fit an
  // int64. "12a" and "9223372036854775808" fail to match and get a 404 before the handler runs.
  app.Get("/item/:id<int>", [](http::Context& c) {
    c.SendText("item " + std::to_string(*c.ParamInt("id")));
    return errors::Status();
  });
  // Shows what the engine parsed, with "-" for a missing q. "/echo?q=a%20b+c" gives "GET /echo q=a
  // b c body=": the query is decoded and is no part of the path.
  app.Any("/echo", [](http::Context& c) {
    c.SendText(std::string(c.MethodName()) + " " + std::string(c.Path()) +
               " q=" + c.Query("q").value_or("-") + " body=" + c.Body());
    return errors::Status();
  });
  // Shows whether a field sent in a chunked trailer has become a request header. The trailer case
  // sends X-Late after the last chunk and expects "X-Late=-".
  app.Any("/late", [](http::Context& c) {
    c.SendText("X-Late=" + std::string(c.HasHeader("X-Late") ? c.Header("X-Late") : "-") +
               " body=" + c.Body());
    return errors::Status();
  });
  app.Get("/fail", [](http::Context&) -> errors::Status {
    return errors::Fail(errors::Wrap("loading: ", http::FrameworkError(404, "gone")));
  });
  // The return type is spelled out because a body that only throws would be deduced as void, which
  // is not a handler's result.
  app.Get("/throw", [](http::Context&) -> errors::Status { throw std::runtime_error("boom"); });
  app.Get("/cookie", [](http::Context& c) {
    c.SendText(std::string(c.Cookie("session").value_or("none")));
    return errors::Status();
  });
  // The line break would start a second header if it were written out as given. The case expects
  // it gone and the rest joined into one value, "/thereX-Injected: 1".
  app.Get("/go", [](http::Context& c) { return c.Redirect("/there\r\nX-Injected: 1"); });
  // A body is set although the status forbids one; the client must see none, or the stray bytes
  // would spoil the next answer on the connection.
  app.Get("/nocontent", [](http::Context& c) {
    c.SetStatus(204);
    c.SendText("dropped");
    return errors::Status();
  });
  // A page kept elsewhere and handed over shared, as a memo of rendered pages does.
  static const auto shared = std::make_shared<const std::string>("shared page");
  // The page has static storage, so the lambda reaches it without a capture and it outlives the
  // requests that use it.
  app.Get("/shared", [](http::Context& c) {
    c.SetSharedBody(shared, "text/html; charset=utf-8");
    return errors::Status();
  });
  // ResponseBody is read while the shared page is still in place, before SendText replaces it,
  // hence "own shared page". The content type changes along with the body, from HTML to plain
  // text.
  app.Get("/shared/then-own", [](http::Context& c) {
    c.SetSharedBody(shared, "text/html; charset=utf-8");
    c.SendText("own " + c.ResponseBody());
    return errors::Status();
  });
  // A null pointer is accepted as an empty body: the answer is a 200 with Content-Length 0.
  app.Get("/shared/none", [](http::Context& c) {
    c.SetSharedBody(nullptr, "text/html; charset=utf-8");
    return errors::Status();
  });
  // Here the status comes after the body, the reverse of "/nocontent". The body must be dropped
  // although it was set while the status still allowed one, and Content-Length goes with it.
  app.Get("/shared/nocontent", [](http::Context& c) {
    c.SetSharedBody(shared, "text/html; charset=utf-8");
    c.SetStatus(204);
    return errors::Status();
  });
  // The gate works on the prefix and not on the routes found below it, so it also redirects
  // "/administrator", which no route serves. An admitted request for an unknown path gets its 404
  // only after the gate has run.
  http::RouteGroup admin = app.Group("/admin", {AdminGate});
  admin.Get("/", Text("admin home"));
  admin.Any("/login", Text("login"));
  admin.Get("/article/edit/:id<int>", Text("edit"));
  return app;
}

// One server is shared by the tests of this suite, which keeps them quick. Each test opens its own
// connections and the routes keep nothing between requests, so the tests don't depend on their
// order.
class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app_ = new http::App(MakeApp());
    // Port 0 lets the system choose a free port, so that parallel runs don't collide; Port() tells
    // which one it was.
    auto started = app_->Start("127.0.0.1:0");
    ASSERT_TRUE(started) << started.error().Text();
    // Takes the server out of its smart pointer. From here on the suite owns it through a raw
    // pointer, and TearDownTestSuite must delete it.
    server_ = started->release();
  }
  static void TearDownTestSuite() {
    // The server goes first because it was started from the app and serves the app's handlers. The
    // tests with local variables get the same order by declaring the server after the app.
    delete server_;
    delete app_;
  }
  static std::uint16_t Port() { return server_->Port(); }

  static http::App* app_;
  static http::Server* server_;
};

http::App* EngineTest::app_ = nullptr;
http::Server* EngineTest::server_ = nullptr;

// One request and the answer expected to it. The rows of the table fill the fields by position, so
// a new field belongs at the end, with a default, or the existing rows shift.
struct Case {
  std::string name;
  std::string request;
  int status;
  // The value "<absent>" demands that the header is missing, since the test puts that text in
  // place of a header it doesn't find.
  std::vector<std::pair<std::string, std::string>> headers;  // expected values
  // Left empty, it is compared only for a 204 or a HEAD; in other rows, such as the redirects, it
  // means that the body isn't checked.
  std::string body;                                          // expected body, exactly
  bool closes = false;  // the server closes the connection after the answer
  // Tells the client to expect no body even though Content-Length announces one.
  bool head = false;
};

// Builds a whole GET request. The extra text must consist of complete header lines, each with its
// own line end, as in "X-Let-In: 1\r\n"; the blank line that closes the block is added here.
std::string Get(std::string_view target, std::string_view extra = "") {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n" + std::string(extra) + "\r\n";
}

// The body is sent as given, so the caller writes the chunk framing too: "3\r\nabc\r\n0\r\n\r\n"
// carries "abc". This lets cases send framing that is broken or never ends.
std::string Chunked(std::string_view target, std::string_view body) {
  return "POST " + std::string(target) +
         " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(body);
}

// Used for long trailers: "X-Late: 1\r\n" is 11 bytes, so 10000 copies make 110000 bytes of small,
// well-formed fields, none of which is too long by itself.
std::string Repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

const std::vector<Case>& Cases() {
  // Built once, on the first call. The rows that expect a close are those where the client asked
  // for it or the protocol version implies it, where the framing can't be relied on, or where a
  // limit was passed. An unknown method or the "*" target is also a 400, but the request's end is
  // known, so the connection stays. Both rows for an oversized body use 5 MiB, written as 5242880,
  // 5 * 1024 * 1024 and 0x500000.
  static const std::vector<Case> cases = {
      {"root", Get("/"), 200, {{"Content-Type", "text/plain; charset=utf-8"}}, "home"},
      {"case and trailing slash ignored, parameter kept", Get("/Tag/Linux/"), 200, {}, "tag=Linux"},
      {"parameter not percent-decoded", Get("/tag/%4Cinux"), 200, {}, "tag=%4Cinux"},
      {"double slash is another path", Get("//tag/x"), 404, {}, "error 404: Cannot GET //tag/x"},
      {"not found names method and path as sent",
       Get("/Nope/?a=1"),
       404,
       {},
       "error 404: Cannot GET /Nope/"},
      {"method not allowed lists the path's methods",
       "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n",
       405,
       {{"Allow", "GET, HEAD"}},
       "error 405: Method Not Allowed"},
      {"HEAD of a GET route has the length and no body",
       "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n",
       200,
       {{"Content-Length", "4"}},
       "",
       false,
       true},
      {"unknown method", "BREW / HTTP/1.1\r\nHost: x\r\n\r\n", 400, {}, "Invalid http method"},
      {"method beyond the nine",
       "PROPFIND / HTTP/1.1\r\nHost: x\r\n\r\n",
       400,
       {},
       "Invalid http method"},
      {"lower-case method is unknown",
       "get / HTTP/1.1\r\nHost: x\r\n\r\n",
       400,
       {},
       "Invalid http method"},
      {"integer parameter", Get("/item/123"), 200, {}, "item 123"},
      {"integer parameter with minus", Get("/item/-5"), 200, {}, "item -5"},
      {"integer parameter with plus", Get("/item/+7"), 200, {}, "item 7"},
      {"smallest int64", Get("/item/-9223372036854775808"), 200, {}, "item -9223372036854775808"},
      {"int64 overflow does not match",
       Get("/item/9223372036854775808"),
       404,
       {},
       "error 404: Cannot GET /item/9223372036854775808"},
      {"non-integer does not match", Get("/item/12a"), 404, {}, "error 404: Cannot GET /item/12a"},
      {"query decoded", Get("/echo?q=a%20b+c"), 200, {}, "GET /echo q=a b c body="},
      {"absolute-form target routed by its path",
       Get("http://example.org/echo?q=1"),
       200,
       {},
       "GET /echo q=1 body="},
      {"absolute-form target gated by its path",
       Get("http://example.org/admin/"),
       302,
       {{"Location", "/admin/login"}, {"X-Gate", "/admin/"}},
       ""},
      {"asterisk target refused",
       "OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n",
       400,
       {},
       "error 400: malformed request target"},
      {"gate covers the prefix without case",
       Get("/ADMIN"),
       302,
       {{"Location", "/admin/login"}},
       ""},
      {"gate covers a plain prefix",
       Get("/administrator"),
       302,
       {{"Location", "/admin/login"}},
       ""},
      {"gate lets the exact sign-in path through", Get("/admin/login"), 200, {}, "login"},
      {"other case of sign-in path is gated", Get("/Admin/Login"), 302, {}, ""},
      {"group root without slash", Get("/admin", "X-Let-In: 1\r\n"), 200, {}, "admin home"},
      {"group root with slash", Get("/admin/", "X-Let-In: 1\r\n"), 200, {}, "admin home"},
      {"not found under the gate only after it",
       Get("/admin/article/edit/abc", "X-Let-In: 1\r\n"),
       404,
       {{"X-Gate", "/admin/article/edit/abc"}},
       "error 404: Cannot GET /admin/article/edit/abc"},
      {"wrapped framework error is a plain error",
       Get("/fail"),
       500,
       {},
       "error 500: loading: gone"},
      {"exception becomes an error", Get("/throw"), 500, {}, "error 500: boom"},
      {"cookie read", Get("/cookie", "Cookie: a=1; session=\"xyz\"; b=2\r\n"), 200, {}, "xyz"},
      {"redirect location cannot split the response",
       Get("/go"),
       302,
       {{"Location", "/thereX-Injected: 1"}},
       ""},
      {"204 carries no body", Get("/nocontent"), 204, {}, ""},
      {"shared body goes out as it is",
       Get("/shared"),
       200,
       {{"Content-Type", "text/html; charset=utf-8"}, {"Content-Length", "11"}},
       "shared page"},
      {"HEAD of a shared body has its length and no body",
       "HEAD /shared HTTP/1.1\r\nHost: x\r\n\r\n",
       200,
       {{"Content-Length", "11"}},
       "",
       false,
       true},
      {"own body replaces a shared one",
       Get("/shared/then-own"),
       200,
       {{"Content-Type", "text/plain; charset=utf-8"}},
       "own shared page"},
      {"null shared body is empty", Get("/shared/none"), 200, {{"Content-Length", "0"}}, ""},
      {"204 drops a shared body",
       Get("/shared/nocontent"),
       204,
       {{"Content-Length", "<absent>"}},
       ""},
      {"body read by Content-Length",
       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
       200,
       {},
       "POST /echo q=- body=hello"},
      {"chunked body",
       "PUT /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
       "chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       200,
       {},
       "PUT /echo q=- body=abcde"},
      {"HTTP/1.0 closes by default", "GET / HTTP/1.0\r\n\r\n", 200, {}, "home", true},
      {"Connection: close is honoured", Get("/", "Connection: close\r\n"), 200, {}, "home", true},
      {"transfer coding not ending in chunked",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\nGET /admin/ "
       "HTTP/1.1\r\n\r\n",
       400,
       {{"Connection", "close"}},
       "error 400: Transfer-Encoding does not end in chunked",
       true},
      {"chunked twice",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n",
       400,
       {},
       "error 400: Transfer-Encoding names chunked more than once",
       true},
      {"chunked on HTTP/1.0",
       "POST /echo HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       400,
       {},
       "error 400: Transfer-Encoding on an HTTP/1.0 request",
       true},
      {"Content-Length beside Transfer-Encoding",
       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nTransfer-Encoding: chunked\r\n\r\n"
       "0\r\n\r\n",
       400,
       {},
       "error 400: bad Transfer-Encoding",
       true},
      {"two differing Content-Length headers",
       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
       400,
       {},
       "error 400: bad Content-Length",
       true},
      {"a Content-Length list that differs",
       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3, 4\r\n\r\nabcd",
       400,
       {},
       "error 400: bad Content-Length",
       true},
      {"malformed header line",
       "GET / HTTP/1.1\r\nHost: x\r\nNo colon here\r\n\r\n",
       400,
       {},
       "error 400: bad field",
       true},
      {"malformed request line", "GET /\r\n\r\n", 400, {}, "", true},
      {"header block over the limit",
       Get("/", "X-Big: " + std::string(5000, 'a') + "\r\n"),
       431,
       {},
       "error 431: Request Header Fields Too Large",
       true},
      {"body over the limit by Content-Length",
       "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5242880\r\n\r\n" +
           std::string(5 * 1024 * 1024, 'x'),
       413,
       {},
       "error 413: Request Entity Too Large",
       true},
      {"chunk extensions within their bound",
       Chunked("/echo", "3;name=value;flag\r\nabc\r\n0;last=1\r\n\r\n"),
       200,
       {},
       "POST /echo q=- body=abc"},
      {"chunk extensions beyond their bound",
       Chunked("/echo", "3;x=" + std::string(300, 'a') + "\r\nabc\r\n0\r\n\r\n"),
       400,
       {},
       "error 400: chunk extensions too long",
       true},
      {"chunk-size line that never ends",
       Chunked("/echo", "3;x=" + std::string(1 << 20, 'a')),
       400,
       {},
       "error 400: chunk-size line too long",
       true},
      {"chunk size padded with zeros that never ends",
       Chunked("/echo", std::string(100000, '0')),
       400,
       {},
       "error 400: chunk-size line too long",
       true},
      {"trailer section within the header budget, kept out of the headers",
       Chunked("/late", "3\r\nabc\r\n0\r\nX-Late: 1\r\nX-Other: 2\r\n\r\n"),
       200,
       {},
       "X-Late=- body=abc"},
      {"trailer section over the header budget",
       Chunked("/late", "3\r\nabc\r\n0\r\n" + Repeated("X-Late: 1\r\n", 10000) + "\r\n"),
       431,
       {},
       "error 431: Request Header Fields Too Large",
       true},
      {"trailer section that never ends",
       Chunked("/late", "3\r\nabc\r\n0\r\n" + Repeated("X-Late: 1\r\n", 10000)),
       431,
       {},
       "error 431: Request Header Fields Too Large",
       true},
      {"chunked body over the limit",
       "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n500000\r\n" +
           std::string(0x500000, 'x') + "\r\n0\r\n\r\n",
       413,
       {},
       "error 413: Request Entity Too Large",
       true},
  };
  return cases;
}

// Runs each row on a new connection, so that one the server closes can't affect the next row. A
// failed EXPECT lets the remaining rows run, while a failed ASSERT, for instance on a missing
// response, ends the whole test.
TEST_F(EngineTest, AnswersEachRequestAsExpected) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    RawConnection connection(Port());
    ASSERT_TRUE(connection.Send(c.request));
    const auto response = connection.Read(c.head);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    for (const auto& [name, value] : c.headers) {
      EXPECT_EQ(response->Header(name).value_or("<absent>"), value) << name;
    }
    // A redirect or a malformed request line has an empty body in the table without a claim about
    // it, so only statuses and requests that must carry no body are compared when it is empty.
    if (!c.body.empty() || c.status == 204 || c.head) {
      EXPECT_EQ(response->body, c.body);
    }
    EXPECT_FALSE(response->Header("Server")) << "no Server header";
    EXPECT_FALSE(response->Header("ETag"));
    if (c.closes) {
      EXPECT_TRUE(connection.WaitClosed());
    } else {
      // The connection stays usable for another request.
      ASSERT_TRUE(connection.Send(Get("/")));
      // This also proves that the first exchange ended exactly where it should. Request bytes left
      // unread would be parsed as the start of this GET, and a body sent after a 204 or HEAD would
      // be read as the start of its answer.
      const auto next = connection.Read();
      ASSERT_TRUE(next);
      EXPECT_EQ(next->body, "home");
    }
  }
}

TEST_F(EngineTest, HeaderBlockIsBoundAcrossReads) {
  // The parser takes whole fields as they come and bounds only the rest: a block sent in two
  // reads must still stay within the limit as a whole.
  RawConnection connection(Port());
  // The two sends are 3931 and 3909 bytes, 7840 together. The table's oversized row is refused at
  // about 5036 bytes, so it is the sum that breaks the limit here.
  ASSERT_TRUE(
      connection.Send("GET / HTTP/1.1\r\nX-A: " + std::string(3900, 'a') + "\r\nX-B: 1\r\n"));
  // Gives the server time to read the first part alone. Without the pause both parts could arrive
  // in one read, and the test would pass without covering the case it is for.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(connection.Send("X-C: " + std::string(3900, 'c') + "\r\n\r\n"));
  const auto response = connection.Read();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 431);
  EXPECT_TRUE(connection.WaitClosed());
}

TEST_F(EngineTest, RefusedBodyIsNeverReadAsTheNextRequest) {
  // The bytes after a request with untrustworthy framing could be a request a proxy never saw.
  RawConnection connection(Port());
  // By Content-Length the body is empty and "0\r\n\r\n" already belongs to the next request; by
  // Transfer-Encoding it ends after those bytes. The GET that follows carries X-Let-In, so a
  // server that read on would answer it with "admin home".
  ASSERT_TRUE(connection.Send(
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n"
      "0\r\n\r\nGET /admin/ HTTP/1.1\r\nHost: x\r\nX-Let-In: 1\r\n\r\n"));
  const auto first = connection.Read();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 400);
  EXPECT_FALSE(connection.Read()) << "no second answer";
}

TEST_F(EngineTest, PipelinedRequestsAreAnsweredInOrder) {
  RawConnection connection(Port());
  std::string batch;
  // All seven requests go out in one send, before any answer is read. The app has four workers, so
  // handlers may overlap and finish in another order, yet the answers must come in the order of
  // the requests.
  for (const char* tag : {"a", "b", "c", "d"}) batch += Get(std::string("/tag/") + tag);
  // A body in the middle of the batch checks that exactly its two bytes are taken; one more or
  // less would garble the HEAD request behind it.
  batch += "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nok";
  batch += "HEAD / HTTP/1.1\r\nHost: x\r\n\r\n";
  batch += Get("/tag/e");
  ASSERT_TRUE(connection.Send(batch));
  for (const char* tag : {"a", "b", "c", "d"}) {
    const auto response = connection.Read();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, std::string("tag=") + tag);
  }
  const auto posted = connection.Read();
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body, "POST /echo q=- body=ok");
  // Must be read as a HEAD answer. Otherwise the client would take the first four bytes of the
  // next response for the announced body.
  const auto head = connection.Read(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->Header("Content-Length"), "4");
  const auto last = connection.Read();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->body, "tag=e");
}

TEST_F(EngineTest, ExpectContinueGetsAnInterimAnswer) {
  RawConnection connection(Port());
  // Only the headers are sent. The three body bytes are held back until the interim answer
  // arrives, so a server that waited silently for the body would leave both sides waiting.
  ASSERT_TRUE(connection.Send(
      "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n"));
  const auto interim = connection.Read();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(connection.Send("abc"));
  const auto response = connection.Read();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "POST /echo q=- body=abc");
}

TEST_F(EngineTest, ClientsVanishingMidRequestDoNotHarmTheServer) {
  // The three clients leave in the middle of the request line, after 2 of 10 body bytes, and after
  // two full requests whose answers they never read. Each connection closes at the end of its turn
  // in the loop.
  for (const std::string& partial :
       {std::string("GET / HT"), std::string("POST /echo HTTP/1.1\r\nContent-Length: 10\r\n\r\nab"),
        Get("/") + Get("/")}) {
    RawConnection connection(Port());
    ASSERT_TRUE(connection.Send(partial));
  }
  const auto response = RoundTrip(Port(), Get("/"));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "home");
}

// The I/O threads never wait for a handler: with one I/O thread and a handler that blocks, other
// connections are still served.
TEST(EngineExecution, BlockingHandlerDoesNotHoldTheIoThread) {
  // These are shared by the handler and the test thread and are guarded by the mutex. They are
  // declared before the app and the server, so they are destroyed after them and the handler's
  // references stay valid.
  std::mutex mutex;
  std::condition_variable cv;
  bool release = false;
  bool entered = false;
  http::Settings settings;
  // A single I/O thread makes the test decisive: if the handler ran on it, nothing could answer
  // the second connection. Of the two workers, one is held by "/block" and the other serves "/".
  settings.io_threads = 1;
  settings.worker_threads = 2;
  http::App app(std::move(settings));
  app.Get("/block", [&](http::Context& c) {
    std::unique_lock lock(mutex);
    entered = true;
    cv.notify_all();
    // Waiting gives up the mutex, which the test thread needs to see entered and later to set
    // release. Both conditions use one variable, so each side checks its own flag.
    cv.wait(lock, [&] { return release; });
    c.SendText("released");
    return errors::Status();
  });
  app.Get("/", Text("home"));
  auto server = app.Start("127.0.0.1:0");
  ASSERT_TRUE(server);
  const std::uint16_t port = (*server)->Port();

  RawConnection blocked(port);
  ASSERT_TRUE(blocked.Send(Get("/block")));
  {
    std::unique_lock lock(mutex);
    // Makes sure that the handler is already blocking. Without this wait "/" could be served
    // before "/block" had begun, and the test would prove nothing.
    cv.wait(lock, [&] { return entered; });
  }
  const auto other = RoundTrip(port, Get("/"));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->body, "home");
  {
    std::lock_guard lock(mutex);
    // Changed under the mutex, so that the handler can't check the flag, find it false and then
    // miss the notification before it sleeps.
    release = true;
  }
  cv.notify_all();
  const auto released = blocked.Read();
  ASSERT_TRUE(released);
  EXPECT_EQ(released->body, "released");
}

// Every stage runs once, on the connection's loop; a plain handler runs on the worker pool, a
// coroutine handler on the loop with its blocking work on the pool; the error handler, which may
// block, runs on the pool; an exception of blocking work reaches the chain as an error.
TEST(EngineExecution, StagesRunOnceOnTheLoopAndBlockingWorkOnThePool) {
  std::atomic<int> stage_runs{0};
  std::mutex mutex;
  std::thread::id loop;  // the thread the stage ran on, for the request in flight
  // Compares the calling thread with the one the stage recorded. "pool" therefore means any thread
  // other than that loop.
  auto where = [&] {
    std::lock_guard lock(mutex);
    return std::string(std::this_thread::get_id() == loop ? "loop" : "pool");
  };
  http::Settings settings;
  settings.io_threads = 1;
  settings.worker_threads = 2;
  // Keeps what the handler had already written and appends its own text, so one body shows both
  // threads: "/async-fails" gives "loop, " and then "pool error: broken".
  settings.error_handler = [&](http::Context& c, const errors::Error& error) -> errors::Status {
    c.SetStatus(http::StatusOf(error).value_or(500));
    c.SendText(c.ResponseBody() + where() + " error: " + error.Text());
    return {};
  };
  http::App app(std::move(settings));
  app.Use([&](http::Context& c, http::Next next) -> http::Task {
    ++stage_runs;
    {
      std::lock_guard lock(mutex);
      // Recorded before next is awaited, so that each later call of where, in the handler or the
      // error handler, compares with the loop of this request.
      loop = std::this_thread::get_id();
    }
    // Added rather than set, so that a second run of the stage would show up as a second header.
    // The count is also checked on the error answers, which must keep the header.
    c.AddHeader("X-Stage", "seen");
    c.SetLocal("stage", std::string("set"));
    co_return co_await next();
  });
  app.Get("/plain", [&](http::Context& c) {
    c.SendText(where() + ", locals " + (c.LocalAs<std::string>("stage") ? "set" : "unset"));
    return errors::Status();
  });
  app.Get("/async", [&](http::Context& c) -> http::Task {
    const std::string first = where();
    // The lambda runs on a worker while the coroutine is suspended, and the coroutine then resumes
    // on the loop. The three readings of where give "loop, then pool, then loop".
    const std::string blocked = co_await c.Blocking([&] { return where(); });
    c.SendText(first + ", then " + blocked + ", then " + where());
    co_return errors::Status();
  });
  app.Get("/async-fails", [&](http::Context& c) -> http::Task {
    c.SendText(where() + ", ");
    co_return errors::Fail("broken");
  });
  app.Get("/blocking-throws", [&](http::Context& c) -> http::Task {
    // The exception passes from the worker to this await and ends the coroutine here, so the
    // return below isn't reached. Nothing was written before, hence the body is only "pool error:
    // thrown on the pool".
    co_await c.Blocking([] { throw std::runtime_error("thrown on the pool"); });
    co_return errors::Status();
  });
  auto server = app.Start("127.0.0.1:0");
  ASSERT_TRUE(server);

  // "/missing" has no route, yet it too must pass the stage once before the 404 reaches the error
  // handler.
  const struct {
    const char* path;
    int status;
    const char* body;
  } cases[] = {
      {"/plain", 200, "pool, locals set"},
      {"/async", 200, "loop, then pool, then loop"},
      {"/async-fails", 500, "loop, pool error: broken"},
      {"/blocking-throws", 500, "pool error: thrown on the pool"},
      {"/missing", 404, "pool error: Cannot GET /missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    stage_runs = 0;
    const auto response = RoundTrip((*server)->Port(), Get(c.path));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.body);
    EXPECT_EQ(response->HeaderCount("X-Stage"), 1u);
    EXPECT_EQ(stage_runs.load(), 1);
  }
}

// No routes are registered, so "/missing" hands each variant a 404. The answer must be 500 all the
// same: the handler's own failure takes the place of the error it was given. A body already
// written is kept, otherwise a standard text is sent.
TEST(EngineErrors, FailingErrorHandlerAnswersInternalServerError) {
  struct Variant {
    std::string name;
    http::ErrorHandler handler;
    std::string body;
  };
  const std::vector<Variant> variants = {
      {"fails without writing",
       [](http::Context&, const errors::Error&) -> errors::Status {
         return errors::Fail("template missing");
       },
       "Internal Server Error"},
      {"fails after writing a body",
       [](http::Context& c, const errors::Error&) -> errors::Status {
         c.SendText("partial page");
         return errors::Fail("template failed");
       },
       "partial page"},
      {"throws",
       [](http::Context&, const errors::Error&) -> errors::Status {
         throw std::runtime_error("handler blew up");
       },
       "Internal Server Error"},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    http::Settings settings;
    settings.error_handler = v.handler;
    http::App app(std::move(settings));
    auto server = app.Start("127.0.0.1:0");
    ASSERT_TRUE(server);
    const auto response = RoundTrip((*server)->Port(), Get("/missing"));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 500);
    EXPECT_EQ(response->body, v.body);
  }
}

// Without settings the built-in handler is used. An error without a status gets only the general
// text, so its details stay out of the answer, while the framework's own 404 keeps its text.
TEST(EngineErrors, DefaultErrorHandlerHidesInternalTexts) {
  http::App app;
  app.Get("/db", [](http::Context&) -> errors::Status {
    return errors::Fail("password authentication failed for user blog");
  });
  auto server = app.Start("127.0.0.1:0");
  ASSERT_TRUE(server);
  const auto internal = RoundTrip((*server)->Port(), Get("/db"));
  ASSERT_TRUE(internal);
  EXPECT_EQ(internal->status, 500);
  EXPECT_EQ(internal->body, "Internal Server Error");
  const auto missing = RoundTrip((*server)->Port(), Get("/x"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "Cannot GET /x");
}

// Registering a route reports nothing; a bad one shows only when Start fails. The two routes have
// a parameter without a name and a constraint other than the <int> used elsewhere, each with a
// valid address, so that the route alone is to blame.
TEST(EngineStart, RefusesBadRoutesAndAddresses) {
  {
    http::App app;
    app.Get("/a/:", Text("x"));
    EXPECT_FALSE(app.Start("127.0.0.1:0"));
  }
  {
    http::App app;
    app.Get("/a/:id<uint>", Text("x"));
    EXPECT_FALSE(app.Start("127.0.0.1:0"));
  }
  // In turn: no port, a host name instead of a numeric address, an IPv6 address without brackets,
  // and a port above 65535.
  for (const char* address : {"127.0.0.1", "localhost:80", "::1:0", "127.0.0.1:99999"}) {
    http::App app;
    EXPECT_FALSE(app.Start(address)) << address;
  }
}

}  // namespace

namespace {

TEST(EngineLimits, ConnectionsBeyondTheLimitAreClosedAtOnce) {
  http::Settings settings;
  settings.max_connections = 2;
  http::App app(std::move(settings));
  app.Get("/", Text("home"));
  auto server = app.Start("127.0.0.1:0");
  ASSERT_TRUE(server);
  const std::uint16_t port = (*server)->Port();
  RawConnection first(port), second(port);
  // An answer on each connection proves that the server has accepted and counted both. A finished
  // connect alone wouldn't, as the system completes it before the server accepts.
  for (RawConnection* c : {&first, &second}) {
    ASSERT_TRUE(c->Send(Get("/")));
    ASSERT_TRUE(c->Read());
  }
  RawConnection third(port);
  // The result is ignored because the server may already have closed the connection; what counts
  // is that no answer comes.
  third.Send(Get("/"));
  EXPECT_FALSE(third.Read());
  // Once one closes, a new connection is served again.
  { RawConnection closing = std::move(first); }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The server notices the close some time later, so the test polls until only the second
  // connection is left. The deadline turns a count that never drops into a failed assertion below
  // instead of a hang.
  while ((*server)->Connections() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto again = RoundTrip(port, Get("/"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, "home");
}

// Each route may have a body limit of its own, smaller or larger than the default, found before
// the body is read; requests that reach no route keep the default.
TEST(EngineLimits, EachRouteHasItsOwnBodyLimit) {
  http::Settings settings;
  settings.body_limit = 1000;
  settings.error_handler = ShowError;
  http::App app(std::move(settings));
  const auto size = [](http::Context& c) {
    c.SendText(std::to_string(c.Body().size()));
    return errors::Status();
  };
  app.Post("/default", size);
  app.WithBodyLimit(100).Post("/small", size);
  app.WithBodyLimit(5000).Post("/large", size);
  // The limit is given to the group and must carry over to the route registered in it.
  app.WithBodyLimit(50).Group("/forms").Post("/sign-in", size);
  auto server = app.Start("127.0.0.1:0");
  ASSERT_TRUE(server);

  // The sizes come in pairs around each limit and show that it is inclusive: 100 bytes pass
  // "/small" and 101 don't. "/unknown" gives 404 at 1000 bytes but 413 at 1001, so the default
  // limit comes before the missing route. "/SMALL/" shows that the limit is looked up with the
  // same loose matching as the route.
  const struct {
    const char* path;
    std::size_t body;
    int status;
  } cases[] = {
      {"/small", 100, 200},        {"/small", 101, 413},        {"/default", 1000, 200},
      {"/default", 1001, 413},     {"/large", 5000, 200},       {"/large", 5001, 413},
      {"/forms/sign-in", 50, 200}, {"/forms/sign-in", 51, 413}, {"/unknown", 1000, 404},
      {"/unknown", 1001, 413},     {"/SMALL/", 101, 413},
  };
  for (const auto& c : cases) {
    // A Content-Length announces the size in advance, while a chunked body must be measured by its
    // chunks. Both have to end at the same boundary.
    for (const bool chunked : {false, true}) {
      SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.body) +
                   (chunked ? " chunked" : " by length"));
      const std::string body(c.body, 'b');
      std::string request = "POST " + std::string(c.path) + " HTTP/1.1\r\nHost: x\r\n";
      if (chunked) {
        std::ostringstream size_line;
        // Chunk sizes are hexadecimal: 101 bytes are announced as "65" and 5001 as "1389".
        size_line << std::hex << body.size();
        request += "Transfer-Encoding: chunked\r\n\r\n" + size_line.str() + "\r\n" + body +
                   "\r\n0\r\n\r\n";
      } else {
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      }
      const auto response = RoundTrip((*server)->Port(), request);
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, c.status);
      if (c.status == 200) {
        EXPECT_EQ(response->body, std::to_string(c.body));
      } else if (c.status == 413) {
        EXPECT_EQ(response->body, "error 413: Request Entity Too Large");
      }
    }
  }

  // A client that waits for leave to send is refused before it sends anything.
  RawConnection waiting((*server)->Port());
  // The announced length is one byte over the route's limit, so the first answer must be the 413
  // and not an interim 100.
  ASSERT_TRUE(waiting.Send(
      "POST /small HTTP/1.1\r\nHost: x\r\nContent-Length: 101\r\nExpect: 100-continue\r\n\r\n"));
  const auto refused = waiting.Read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 413);
}

// Connections beyond the per-address limit are closed at once, and only for that address; the
// trusted proxy, which carries many clients, has no such limit.
TEST(EngineLimits, ConnectionsPerAddressAreCappedExceptForTrustedProxies) {
  http::Settings settings;
  settings.max_connections_per_address = 3;
  settings.trusted_proxies = {"127.0.0.9"};
  http::App app(std::move(settings));
  app.Post("/", [](http::Context& c) {
    c.SendText("got " + c.Body());
    return errors::Status();
  });
  auto server = app.Start("127.0.0.1:0");
  ASSERT_TRUE(server);
  const std::uint16_t port = (*server)->Port();
  // Announces two body bytes and sends one, which keeps the request unfinished and its connection
  // open. One more byte completes it: adding "b" gives the answer "got ab".
  const std::string started = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\na";

  // Bodies that have only just begun, as a client trickling them would hold them.
  std::vector<RawConnection> slow;
  for (int i = 0; i < 6; ++i) {
    // The last argument is the address the client connects from. On Linux the whole 127 block is
    // loopback, so one machine can play several clients.
    slow.emplace_back(port, 10000, 0, "127.0.0.5");
    ASSERT_TRUE(slow.back().Connected());
    slow.back().Send(started);
  }
  // With a limit of 3, connections 0 to 2 are kept and 3 to 5 are closed. The latter still passed
  // the Connected check, because the system completes a connect before the server can turn it
  // away.
  for (int i = 3; i < 6; ++i) EXPECT_TRUE(slow[i].WaitClosed()) << "connection " << i;
  // Another address, and the trusted proxy beyond the limit, are served meanwhile.
  const auto other = RoundTrip(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  std::vector<RawConnection> proxied;
  for (int i = 0; i < 6; ++i) {
    proxied.emplace_back(port, 10000, 0, "127.0.0.9");
    ASSERT_TRUE(proxied.back().Send(started + "b"));
  }
  for (RawConnection& connection : proxied) {
    const auto response = connection.Read();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "got ab");
  }
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 405);
  // The ones within the limit were kept: their bodies finish.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(slow[i].Send("c"));
    const auto response = slow[i].Read();
    ASSERT_TRUE(response) << "connection " << i;
    EXPECT_EQ(response->body, "got ac");
  }
  // Once they close, the address has its room again.
  slow.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The six proxied connections are still open and counted, so the wait ends when only they
  // remain.
  while ((*server)->Connections() > proxied.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  RawConnection again(port, 10000, 0, "127.0.0.5");
  ASSERT_TRUE(again.Send(started + "d"));
  const auto response = again.Read();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "got ad");
}

TEST(EngineLimits, AcceptorSurvivesRunningOutOfDescriptors) {
  http::App app;
  app.Get("/", Text("home"));
  auto server = app.Start("127.0.0.1:0");
  ASSERT_TRUE(server);
  RawConnection client((*server)->Port());
  ASSERT_TRUE(client.Connected());

  // Take every free descriptor below a lowered limit, so the server's accept fails (EMFILE).
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // dup returns the lowest free number, so all descriptors below it are in use. The limit is
  // exclusive: if this one is 12, a limit of 13 leaves no number free.
  const int highest = ::dup(0);
  ASSERT_GE(highest, 0);
  rlimit lowered = saved;
  lowered.rlim_cur = static_cast<rlim_t>(highest + 1);
  // The limit holds for the whole process, and the server runs in the same process as the test, so
  // its accept fails as well.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<int> taken{highest};
  // Takes up any descriptor that was freed in the meantime, until dup fails. The list starts with
  // the first duplicate, so that it is closed with the others.
  for (int fd; (fd = ::dup(0)) >= 0;) taken.push_back(fd);

  ASSERT_TRUE(client.Send(Get("/")));
  // The connection waits in the backlog while no descriptor is free.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);

  // No new connection arrives after the descriptors are freed, so one still waiting is answered
  // only if the acceptor tries again by itself.
  const auto response = client.Read();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->body, "home");
}

}  // namespace
