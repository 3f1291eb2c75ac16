// The static directory over real sockets: what is served, with which headers, and that nothing
// outside the directory can be reached however the path is spelled.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "compress/compress.h"
#include "compress/testing/decode.h"
#include "http/app.h"
#include "http/error.h"
#include "http/file_cache.h"
#include "http/http_date.h"
#include "http/testing/raw_client.h"

namespace {

namespace fs = std::filesystem;
using http::testing::RoundTrip;

// Content of both files placed outside the served directory; finding it in any response body means
// that a path got out.
constexpr const char* kSecret = "TOP SECRET";

// Runs one server over one temporary tree for the whole suite. The tests send raw requests through
// Get or RoundTrip and write no files, so they do not depend on each other's order.
class StaticFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/http_static_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = new fs::path(pattern);
    const fs::path web = *root_ / "web";
    fs::create_directories(web / "sub");
    fs::create_directories(web / "index-less-dir");
    fs::create_directories(*root_ / "outside");
    // The name begins with "web", like the served directory, so comparing paths by bare prefix
    // would let it through.
    fs::create_directories(*root_ / "web-secret");
    Write(web / "style.css", "body{}");
    // These two are long and repetitive enough to be sent compressed, unlike the six bytes of
    // style.css.
    Write(web / "site.css", Text("a.link-%d { color: #%d; margin: %dpx; }\n", 20000));
    Write(web / "app.js", Text("function f%d() { return %d + %d; }\n", 6000));
    // About as long as app.js and just as repetitive, so what sets it apart in the coding tests is
    // its type.
    Write(web / "photo.png", Text("png? %d %d %d\n", 6000));
    Write(web / "icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    Write(web / "big.css", BigContent());
    // Shares its name with the "/metrics" route registered below, to show that the file wins over
    // the route.
    Write(web / "metrics", "static metrics");
    Write(web / "my file.txt", "spaced");
    Write(web / "sub" / "index.html", "<p>sub index</p>");
    Write(web / "sub" / "page.txt", "page");
    Write(*root_ / "outside" / "secret.txt", kSecret);
    Write(*root_ / "web-secret" / "secret.txt", kSecret);
    // A relative link is resolved from the directory that holds it, so "../outside" means the one
    // beside web. The first three links lead out of web and must not be followed to a file;
    // inlink.css stays inside and must be served.
    fs::create_directory_symlink("../outside", web / "link-out");
    fs::create_symlink("../outside/secret.txt", web / "outlink.txt");
    fs::create_directory_symlink("../web-secret", web / "sneaky");
    fs::create_symlink("style.css", web / "inlink.css");

    http::Settings settings;
    // Turns an error into its status, or 500 when it has none, with a plain text body. The test
    // for unreachable paths relies on this for the 404 and its Content-Type.
    settings.error_handler = [](http::Context& c, const errors::Error& e) {
      c.SetStatus(http::StatusOf(e).value_or(500));
      c.SendText(e.Text());
      return errors::Status();
    };
    app_ = new http::App(std::move(settings));
    app_->Static(web.string());
    // Marks each response that went through the chain. A file answered ahead of it lacks the
    // field, and a path that names no file has it.
    app_->Use([](http::Context& c, const http::Next& next) {
      c.SetHeader("X-Chain", "seen");
      return next();
    });
    app_->Get("/metrics", [](http::Context& c) {
      c.SendText("route metrics");
      return errors::Status();
    });
    // Port 0 lets the system choose a free port; the requests ask the server for the number it
    // got.
    auto started = app_->Start("127.0.0.1:0");
    ASSERT_TRUE(started) << started.error().Text();
    // Ownership passes to the raw pointer, which TearDownTestSuite deletes.
    server_ = started->release();
  }

  static void TearDownTestSuite() {
    // The server goes before the app that started it, and root_ is freed last because remove_all
    // still reads it.
    delete server_;
    delete app_;
    fs::remove_all(*root_);
    delete root_;
  }

  // Too large for the file cache (read from disk for every request), and longer than one piece
  // of a write, with bytes that show any piece out of place.
  static std::string BigContent() {
    std::string content(http::FileCache::kLargest + 70000, ' ');
    // The letters repeat every 23 bytes, which divides no power of two. A lost or doubled piece of
    // 4096 bytes therefore shifts the pattern, by 4096 % 23 = 2 letters, and the comparison fails.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 23);
    return content;
  }

  // About `bytes` of text, lines of `line` with three numbers that vary.
  static std::string Text(const char* line, std::size_t bytes) {
    std::string text;
    char buffer[200];
    for (int i = 0; text.size() < bytes; ++i) {
      // `line` must take its numbers as %d, at most three of them. For i = 13 they are 13, 2947
      // (102947 % 100000) and 13. The loop stops after the line that reaches `bytes`, so the text
      // can run over by part of a line.
      std::snprintf(buffer, sizeof buffer, line, i, i * 7919 % 100000, i % 37);
      text += buffer;
    }
    return text;
  }

  // Reads a served file back from disk in binary, to give the bytes a response must match. A name
  // that cannot be opened yields an empty string.
  static std::string Content(const std::string& name) {
    std::ifstream in(*root_ / "web" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static void Write(const fs::path& path, const std::string& content) {
    // The temporary stream closes at the end of the statement, so the content is written out
    // before the server starts.
    std::ofstream(path) << content;
  }

  // The target goes onto the request line unchanged, so dot segments, escapes and backslashes
  // reach the server as spelled. `extra` holds whole header lines, each with its own "\r\n"; the
  // last "\r\n" here is the blank line that ends the request head.
  static std::optional<http::testing::Response> Get(const std::string& target,
                                                    const std::string& extra = "") {
    return RoundTrip(server_->Port(),
                     "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n");
  }

  // Static because SetUpTestSuite runs once, before any fixture object exists, and each test gets
  // a fixture object of its own.
  static fs::path* root_;
  static http::App* app_;
  static http::Server* server_;
};

fs::path* StaticFilesTest::root_ = nullptr;
http::App* StaticFilesTest::app_ = nullptr;
http::Server* StaticFilesTest::server_ = nullptr;

// Each target must reach a file: escapes are decoded, empty and "." segments dropped, the query
// ignored, a directory answered by its index, and a link that stays inside followed. "/metrics"
// would say "route metrics" if the route had answered.
TEST_F(StaticFilesTest, ServesFilesAheadOfTheChain) {
  const struct {
    const char* target;
    const char* body;
    const char* type;
  } cases[] = {
      {"/style.css", "body{}", "text/css; charset=utf-8"},
      {"/metrics", "static metrics", "application/octet-stream"},
      {"/my%20file.txt", "spaced", "text/plain; charset=utf-8"},
      {"/sub/", "<p>sub index</p>", "text/html; charset=utf-8"},
      {"/sub", "<p>sub index</p>", "text/html; charset=utf-8"},
      {"/sub/page.txt?x=1", "page", "text/plain; charset=utf-8"},
      {"/./sub//page.txt", "page", "text/plain; charset=utf-8"},
      {"/inlink.css", "body{}", "text/css; charset=utf-8"},
      {"http://x/style.css", "body{}", "text/css; charset=utf-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto response = Get(c.target);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, c.body);
    // The type follows the file that was found, not the target: "/sub" has no extension and still
    // answers as text/html.
    EXPECT_EQ(response->Header("Content-Type"), c.type);
    EXPECT_TRUE(response->Header("Last-Modified"));
    EXPECT_FALSE(response->Header("X-Chain")) << "files are served before any middleware";
    EXPECT_FALSE(response->Header("ETag"));
    EXPECT_FALSE(response->Header("Cache-Control"));
  }
}

TEST_F(StaticFilesTest, NothingOutsideTheDirectoryIsReachable) {
  // Covers plain and escaped "..", escaped slashes, backslashes, a NUL, links that lead out, a
  // directory without an index, and missing names. "%252e%252e" decodes once, to a literal
  // "%2e%2e" that does not exist. The last target is a single name of 5000 / 3 = 1666 dots, longer
  // than the 255 bytes Linux file systems commonly allow, so stat fails on it. "/STYLE.CSS"
  // expects a file system that tells case apart.
  const std::vector<std::string> targets = {
      "/../outside/secret.txt",
      "/%2e%2e/outside/secret.txt",
      "/%2E%2E/outside/secret.txt",
      "/sub/%2e%2e/%2e%2e/outside/secret.txt",
      "/..%2foutside%2fsecret.txt",
      "/sub%2f..%2f..%2foutside%2fsecret.txt",
      "/%252e%252e/outside/secret.txt",
      "/..\\outside\\secret.txt",
      "/%5c..%5coutside%5csecret.txt",
      "/sub/..%5c..%5coutside%5csecret.txt",
      "/style.css%00.txt",
      "/link-out/secret.txt",
      "/outlink.txt",
      "/sneaky/secret.txt",
      "/index-less-dir/",
      "/missing.css",
      "/STYLE.CSS",
      "http://x/../outside/secret.txt",
      "/" + std::string(5000 / 3, '.') + "/secret.txt",
  };
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const auto response = Get(target);
    ASSERT_TRUE(response);
    // Checked before looking at the status, so it holds for a 431 answer as well.
    EXPECT_EQ(response->body.find(kSecret), std::string::npos);
    // A request refused with 431 (header fields too large) is accepted too, and nothing is then
    // expected of the chain.
    if (response->status != 431) {
      // Not found passes on with a clean response: the chain ran and no file type leaked.
      EXPECT_EQ(response->status, 404);
      EXPECT_EQ(response->Header("X-Chain"), "seen");
      EXPECT_EQ(response->Header("Content-Type"), "text/plain; charset=utf-8");
    }
  }
}

TEST_F(StaticFilesTest, HeadAndOtherMethods) {
  // The final `true` marks a HEAD exchange: the answer states the length of the file, 6, but no
  // body follows it.
  const auto head = RoundTrip(server_->Port(), "HEAD /style.css HTTP/1.1\r\nHost: x\r\n\r\n", true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->Header("Content-Length"), "6");
  EXPECT_EQ(head->body, "");

  const auto post = RoundTrip(server_->Port(),
                              "POST /style.css HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  ASSERT_TRUE(post);
  // The POST passes the directory by and finds no route of that name either, hence 404 although
  // the file exists.
  EXPECT_EQ(post->status, 404) << "only GET and HEAD are served from the directory";
}

// A date equal to the file's own time counts as not modified, as does a later one. An older date
// gets the whole file, and so does "yesterday", which is no HTTP date and is ignored.
TEST_F(StaticFilesTest, IfModifiedSinceAnswers304) {
  const auto first = Get("/style.css");
  ASSERT_TRUE(first);
  const std::string modified = first->Header("Last-Modified").value_or("");
  const std::string later =
      http::FormatHttpDate(std::chrono::system_clock::now() + std::chrono::hours(1));
  const std::string earlier = "Sat, 01 Jan 2000 00:00:00 GMT";
  const struct {
    std::string since;
    int status;
  } cases[] = {{modified, 304}, {later, 304}, {earlier, 200}, {"yesterday", 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.since);
    const auto response = Get("/style.css", "If-Modified-Since: " + c.since + "\r\n");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.status == 304 ? "" : "body{}");
  }
}

// A file from memory and one from disk are answered with the same header fields in the same
// order, for every kind of request, and the one from disk arrives whole.
TEST_F(StaticFilesTest, FilesFromMemoryAndDiskAnswerAlike) {
  const std::string big = BigContent();
  const std::string modified = Get("/style.css")->Header("Last-Modified").value_or("?");
  const std::string later =
      http::FormatHttpDate(std::chrono::system_clock::now() + std::chrono::hours(1));
  // HTTP/1.1 connections stay open by default and HTTP/1.0 ones close, so a Connection field is
  // expected only in the two rows whose request carries one.
  const struct {
    std::string name;
    std::string method;
    std::string version;
    std::string extra;
    int status;
    std::string connection;  // the Connection field expected, empty for none
  } cases[] = {
      {"GET", "GET", "1.1", "", 200, ""},
      {"HEAD", "HEAD", "1.1", "", 200, ""},
      {"close", "GET", "1.1", "Connection: close\r\n", 200, "close"},
      {"HTTP/1.0 kept open", "GET", "1.0", "Connection: keep-alive\r\n", 200, "keep-alive"},
      {"HTTP/1.0", "GET", "1.0", "", 200, ""},
      {"not modified", "GET", "1.1", "If-Modified-Since: " + later + "\r\n", 304, ""},
  };
  for (const auto& c : cases) {
    // The first pair spells out its type so that the list has one to deduce; the second can then
    // be bare braces.
    for (const auto& [path, content] :
         {std::pair<std::string, std::string>{"/style.css", "body{}"}, {"/big.css", big}}) {
      SCOPED_TRACE(c.name + " " + path);
      const bool head = c.method == "HEAD";
      const auto response = RoundTrip(
          server_->Port(),
          c.method + " " + path + " HTTP/" + c.version + "\r\nHost: x\r\n" + c.extra + "\r\n",
          head);
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, c.status);
      // The expected fields are built up in sending order and compared as a whole, so a missing,
      // extra or misplaced field fails. A 304 leaves out Content-Type and Content-Length, while
      // HEAD keeps both.
      std::vector<std::pair<std::string, std::string>> want;
      if (c.status == 200) want.emplace_back("Content-Type", "text/css; charset=utf-8");
      want.emplace_back("Last-Modified", modified);
      if (c.status == 200) want.emplace_back("Content-Length", std::to_string(content.size()));
      if (!c.connection.empty()) want.emplace_back("Connection", c.connection);
      // Then the fields of every answer; the Date's value is the clock's.
      want.emplace_back("Date", response->Header("Date").value_or(""));
      want.emplace_back("X-Content-Type-Options", "nosniff");
      want.emplace_back("Referrer-Policy", "strict-origin-when-cross-origin");
      // The expected Date was copied from the response, so the comparison below cannot judge it;
      // this checks that it is present and well formed.
      EXPECT_TRUE(http::ParseHttpDate(response->Header("Date").value_or("")));
      EXPECT_EQ(response->headers, want);
      const bool body = c.status == 200 && !head;
      EXPECT_EQ(response->body.size(), body ? content.size() : 0u);
      // Compared inside EXPECT_TRUE so that a mismatch does not print the whole of a large body.
      EXPECT_TRUE(response->body == (body ? content : std::string())) << "the body differs";
    }
  }
}

// Text files kept in memory go out in the coding the client prefers, each decoding to exactly the
// file, with the length of the coded bytes; every answer of such a file says it varies.
TEST_F(StaticFilesTest, TextFilesGoOutInTheCodingTheClientPrefers) {
  using compress::Coding;
  // With equal weights brotli is chosen before gzip; "br;q=0.5" loses to gzip, whose weight
  // defaults to 1. Deflate alone, a weight of 0 and an unreadable weight all fall back to the
  // plain file. Two Accept-Encoding lines count as one list, so gzip on the second is still found.
  const struct {
    std::string fields;  // Accept-Encoding lines
    Coding coding;
  } cases[] = {
      {"", Coding::kIdentity},
      {"Accept-Encoding: gzip\r\n", Coding::kGzip},
      {"Accept-Encoding: br\r\n", Coding::kBrotli},
      {"Accept-Encoding: gzip, deflate, br, zstd\r\n", Coding::kBrotli},
      {"Accept-Encoding: br;q=0.5, gzip\r\n", Coding::kGzip},
      {"Accept-Encoding: identity\r\n", Coding::kIdentity},
      {"Accept-Encoding: deflate\r\n", Coding::kIdentity},
      {"Accept-Encoding: *;q=0\r\n", Coding::kIdentity},
      {"Accept-Encoding: gzip;q=nonsense\r\n", Coding::kIdentity},
      {"Accept-Encoding: deflate\r\nAccept-Encoding: gzip\r\n", Coding::kGzip},
  };
  for (const std::string name : {"site.css", "app.js"}) {
    const std::string content = Content(name);
    for (const auto& c : cases) {
      SCOPED_TRACE(name + " with " + c.fields);
      const auto response = Get("/" + name, c.fields);
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, 200);
      // Expected on the plain answer too: a cache that stores it must know that another client
      // could get a different form.
      EXPECT_EQ(response->Header("Vary"), "Accept-Encoding");
      if (c.coding == Coding::kIdentity) {
        EXPECT_FALSE(response->Header("Content-Encoding"));
      } else {
        EXPECT_EQ(response->Header("Content-Encoding"), std::string(compress::Token(c.coding)));
        // The generated lines repeat so much that a working coder gets below half; site.css, a
        // little over 20000 bytes, must shrink to about 10000 or less.
        EXPECT_LT(response->body.size(), content.size() / 2);
      }
      EXPECT_EQ(response->Header("Content-Length"), std::to_string(response->body.size()));
      EXPECT_TRUE(compress::testing::Decode(c.coding, response->body) == content)
          << "the body does not decode to the file";
    }
  }
}

// A client that does not ask gets the answer it always got, with Vary added; HEAD and 304 carry
// the same fields as the answer they stand for.
TEST_F(StaticFilesTest, CodedFilesAnswerWithTheFieldsOfTheirForm) {
  const std::string content = Content("site.css");
  const std::string modified = Get("/site.css")->Header("Last-Modified").value_or("?");
  // The coded lengths are measured from GET answers instead of being written down, so a change of
  // compression level does not break the test. The HEAD row must then state the same length as the
  // GET it stands for.
  const std::string gzip_length =
      std::to_string(Get("/site.css", "Accept-Encoding: gzip\r\n")->body.size());
  const std::string br_length =
      std::to_string(Get("/site.css", "Accept-Encoding: br\r\n")->body.size());
  using Fields = std::vector<std::pair<std::string, std::string>>;
  // Order matters, since whole lists are compared. In the coded rows Content-Encoding stands
  // between Content-Type and Last-Modified, and Vary comes last.
  const Fields identity = {{"Content-Type", "text/css; charset=utf-8"},
                           {"Last-Modified", modified},
                           {"Content-Length", std::to_string(content.size())},
                           {"Vary", "Accept-Encoding"}};
  const struct {
    std::string name;
    std::string request;
    Fields fields;
  } cases[] = {
      {"identity", "GET /site.css HTTP/1.1\r\n", identity},
      {"identity HEAD", "HEAD /site.css HTTP/1.1\r\n", identity},
      {"brotli HEAD",
       "HEAD /site.css HTTP/1.1\r\nAccept-Encoding: br\r\n",
       {{"Content-Type", "text/css; charset=utf-8"},
        {"Content-Encoding", "br"},
        {"Last-Modified", modified},
        {"Content-Length", br_length},
        {"Vary", "Accept-Encoding"}}},
      {"gzip",
       "GET /site.css HTTP/1.1\r\nAccept-Encoding: gzip\r\n",
       {{"Content-Type", "text/css; charset=utf-8"},
        {"Content-Encoding", "gzip"},
        {"Last-Modified", modified},
        {"Content-Length", gzip_length},
        {"Vary", "Accept-Encoding"}}},
      {"not modified",
       "GET /site.css HTTP/1.1\r\nAccept-Encoding: br\r\nIf-Modified-Since: " + modified + "\r\n",
       {{"Last-Modified", modified}, {"Vary", "Accept-Encoding"}}},
      // Ranges are not served: the whole file answers, in the coding asked for.
      {"range",
       "GET /site.css HTTP/1.1\r\nRange: bytes=0-9\r\nAccept-Encoding: gzip\r\n",
       {{"Content-Type", "text/css; charset=utf-8"},
        {"Content-Encoding", "gzip"},
        {"Last-Modified", modified},
        {"Content-Length", gzip_length},
        {"Vary", "Accept-Encoding"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool head = c.request.starts_with("HEAD");
    // The requests in the table end after their own header lines; the Host line and the closing
    // blank line are added here.
    const auto response = RoundTrip(server_->Port(), c.request + "Host: x\r\n\r\n", head);
    ASSERT_TRUE(response);
    // The row is recognised by its name, so renaming it changes the status expected of it.
    EXPECT_EQ(response->status, c.name == "not modified" ? 304 : 200);
    // Then the fields of every answer; the Date's value is the clock's.
    Fields want = c.fields;
    want.emplace_back("Date", response->Header("Date").value_or(""));
    want.emplace_back("X-Content-Type-Options", "nosniff");
    want.emplace_back("Referrer-Policy", "strict-origin-when-cross-origin");
    EXPECT_EQ(response->headers, want);
    if (head || response->status == 304) {
      EXPECT_EQ(response->body, "");
    } else {
      const std::string encoding = response->Header("Content-Encoding").value_or("");
      // Taken from the response, which is enough because the field list compared above already
      // fixed which coding it must name.
      const auto coding = encoding == "br"     ? compress::Coding::kBrotli
                          : encoding == "gzip" ? compress::Coding::kGzip
                                               : compress::Coding::kIdentity;
      EXPECT_TRUE(compress::testing::Decode(coding, response->body) == content);
    }
  }
}

// Tiny files, pictures and files too large to keep go out as they are, and do not vary.
TEST_F(StaticFilesTest, FilesNotWorthCodingStayAsTheyAre) {
  for (const std::string name : {"style.css", "icon.svg", "photo.png", "big.css"}) {
    SCOPED_TRACE(name);
    // Both codings are offered, so a plain answer is the server's choice and not for want of a
    // coding the client accepts.
    const auto response = Get("/" + name, "Accept-Encoding: gzip, br\r\n");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    EXPECT_FALSE(response->Header("Content-Encoding"));
    EXPECT_FALSE(response->Header("Vary"));
    // The expected bytes come from disk, which also shows that big.css arrives whole.
    EXPECT_TRUE(response->body == Content(name));
  }
}

}  // namespace
