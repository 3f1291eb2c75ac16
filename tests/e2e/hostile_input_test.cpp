// Hostile requests against the real server over a seeded database with one account: request
// smuggling and malformed framing, limits, chunked bodies whose lines never end, bodies sent a
// byte at a time, bad methods and targets, traversal of the static
// directory, integer route parameters out of range, every shape of a bad access token, malformed
// basic authentication and forms, and article texts written to break out of the pages. Each gets
// its answer; the server never crashes or logs, and nothing reaches the database that should not.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base64/base64.h"
#include "http/testing/raw_client.h"
#include "jwt/jwt.h"
#include "process_usage.h"
#include "server_fixture.h"

namespace {

using namespace std::chrono_literals;
using http::testing::RawConnection;
using http::testing::Response;

constexpr const char* kTokenKey = "test-secret-key-of-some-length";  // the fixture's key
constexpr const char* kErrorText = "Внутренняя ошибка сервера, идем исправлять...";
constexpr const char* kNotFoundText = "Запрашиваемая вами страница не найдена";
constexpr const char* kPassword = "author-password";

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Returns the raw digest bytes, not text: 32 for SHA-256 and 64 for SHA-512, which EVP_MAX_MD_SIZE
// has room for. The string is built with the length HMAC reports, because the bytes may include
// zeros.
std::string Hmac(const EVP_MD* digest, std::string_view key, std::string_view text) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(digest, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &length);
  return std::string(reinterpret_cast<const char*>(mac), length);
}

// A compact token with exactly this header and claims text, signed with `digest` (none: no
// signature at all).
std::string Token(std::string_view header, std::string_view claims, const EVP_MD* digest,
                  std::string_view key = kTokenKey) {
  // The signature covers the encoded text, so header and claims are encoded first and joined by a
  // dot. A null digest leaves the last segment empty, and a token such as "h.c." still has its
  // three segments.
  std::string signing_input = base64::UrlEncode(header) + "." + base64::UrlEncode(claims);
  const std::string signature =
      digest == nullptr ? "" : base64::UrlEncode(Hmac(digest, key, signing_input));
  return signing_input + "." + signature;
}

std::string Signed(const nlohmann::json& claims, std::string_view key = kTokenKey) {
  auto token = jwt::Sign(claims, key);
  return token.value_or("");
}

// One server, one database and one account serve the whole suite, so tests see what earlier ones
// stored. They compare Stored() before and after instead of expecting fixed contents, and a URL
// that a test adds has to be its own. The static pointers own their objects from SetUpTestSuite to
// TearDownTestSuite.
class HostileInputTest : public ::testing::Test {
 protected:
  // The steps depend on each other: the seed and the account are written to the database before
  // the server starts, and the sign-in needs the running server and the account.
  static void SetUpTestSuite() {
    db_ = new support::pg::ScratchDatabase();
    port_ = support::process::FreePort();
    config_ = new e2e::ConfigFile(*db_, port_);
    auto seeded = e2e::RunBlogctl(BLOGCTL_PATH, config_->Path(), {"seed"});
    ASSERT_EQ(seeded.exit_status, 0) << seeded.err;
    auto created = e2e::RunBlogctl(BLOGCTL_PATH, config_->Path(), {"create-user", "author"},
                                   std::string(kPassword) + "\n");
    ASSERT_EQ(created.exit_status, 0) << created.err;
    server_ = e2e::StartServer(config_->Path()).release();
    ASSERT_TRUE(e2e::WaitUntilServing(*server_, port_)) << server_->Output();

    const auto signed_in = Post("/admin/login", "application/x-www-form-urlencoded",
                                std::string("username=author&password=") + kPassword, "");
    ASSERT_EQ(signed_in.status, 302);
    const std::string cookie = signed_in.Header("Set-Cookie").value_or("");
    ASSERT_TRUE(cookie.starts_with("token=")) << cookie;
    // "token=" is 6 characters long. For "token=abc; Path=/" the semicolon is at 9, so 9 - 6 = 3
    // characters are kept: "abc". Without a semicolon the count is merely huge and the rest of the
    // text is taken.
    token_ = new std::string(cookie.substr(6, cookie.find(';') - 6));
  }

  // The server goes first, while the configuration and the database it uses still exist. Pointers
  // left null by a setup that stopped early may be deleted too.
  static void TearDownTestSuite() {
    delete server_;
    delete config_;
    delete db_;
    delete token_;
  }

  // Runs after each test, so the tests themselves need not ask whether the server survived. The
  // exit check comes first and is fatal, since a request to a dead process would only add a
  // second, less clear failure.
  void TearDown() override {
    ASSERT_FALSE(server_->Exited()) << server_->Output();
    EXPECT_EQ(Get("/").status, 200);
    // No crash report, no sanitizer report, no log line: none of this is an internal error.
    EXPECT_EQ(server_->Output(), "");
  }

  static std::uint16_t Port() { return static_cast<std::uint16_t>(port_); }

  static Response Send(const std::string& request) {
    return http::testing::RoundTrip(Port(), request).value_or(Response{});
  }
  // The headers must be complete lines, each ending in CRLF: only the blank line that closes the
  // header section is added here. The path goes out unchanged, which lets the tests send dots,
  // escapes and backslashes as written.
  static Response Get(const std::string& path, const std::string& headers = "") {
    return Send("GET " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n");
  }
  static std::string CookieHeader(const std::string& token) {
    return "Cookie: token=" + token + "\r\n";
  }
  static std::string Author() { return CookieHeader(*token_); }
  // Content-Length counts the bytes of the body, so raw invalid UTF-8 is framed correctly and only
  // its content is at fault. As in Get, the headers are complete CRLF lines.
  static Response Post(const std::string& path, const std::string& type, const std::string& body,
                       const std::string& headers) {
    return Send("POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: " + type +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + headers + "\r\n" +
                body);
  }
  static Response PostForm(const std::string& path, const std::string& body) {
    return Post(path, "application/x-www-form-urlencoded", body, Author());
  }

  // Everything the site stores, as one text: equal before and after means nothing was written.
  static std::string Stored() {
    // Rows are joined in a fixed order, so the same contents give the same digest. The password
    // column is included so that an unwanted password change shows as well; "user" is quoted
    // because it is a reserved word in PostgreSQL.
    return db_->QueryValue(
        "SELECT md5(concat_ws('|', (SELECT string_agg(a::text, ',' ORDER BY id) FROM article a),"
        " (SELECT string_agg(t::text, ',' ORDER BY id) FROM tag t),"
        " (SELECT string_agg(l::text, ',' ORDER BY article_id, tag_id) FROM article_tag l),"
        " (SELECT string_agg(u.password, ',' ORDER BY id) FROM \"user\" u)))");
  }
  static std::string Count(const std::string& table) {
    return db_->QueryValue("SELECT count(*) FROM " + table);
  }
  // The server's resident memory, in KiB.
  static long ServerMemory() {
    // Looks for a line such as "VmRSS:   12345 kB": the label is 6 characters, and stol skips the
    // spaces and stops at the unit, giving 12345. The result is -1 when there is no such line.
    std::ifstream status("/proc/" + std::to_string(server_->Pid()) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return -1;
  }

  static support::pg::ScratchDatabase* db_;
  static int port_;
  static e2e::ConfigFile* config_;
  static support::process::Child* server_;
  static std::string* token_;
};

support::pg::ScratchDatabase* HostileInputTest::db_ = nullptr;
int HostileInputTest::port_ = 0;
e2e::ConfigFile* HostileInputTest::config_ = nullptr;
support::process::Child* HostileInputTest::server_ = nullptr;
std::string* HostileInputTest::token_ = nullptr;

enum class Answer {
  kErrorPage,     // 500 with the internal-error page: the engine or a handler refused it
  kNotFound,      // 404 with the not-found page
  kBadMethod,     // 400 "Invalid http method"
  kOk,            // 200
  kToSignIn,      // 302 to /admin/login
  kUnauthorized,  // 401 with the basic challenge
};

// Uses non-fatal checks, so a loop over a table goes on to its other cases. For kOk it looks at
// the status alone; a test that cares about the page's contents has to check them itself.
void ExpectAnswer(const Response& response, Answer answer) {
  switch (answer) {
    case Answer::kErrorPage:
      EXPECT_EQ(response.status, 500);
      EXPECT_NE(response.body.find(kErrorText), std::string::npos) << response.body;
      break;
    case Answer::kNotFound:
      EXPECT_EQ(response.status, 404);
      EXPECT_NE(response.body.find(kNotFoundText), std::string::npos) << response.body;
      break;
    case Answer::kBadMethod:
      EXPECT_EQ(response.status, 400);
      EXPECT_EQ(response.body, "Invalid http method");
      break;
    case Answer::kOk:
      EXPECT_EQ(response.status, 200);
      break;
    case Answer::kToSignIn:
      EXPECT_EQ(response.status, 302);
      EXPECT_EQ(response.Header("Location"), "/admin/login");
      break;
    case Answer::kUnauthorized:
      EXPECT_EQ(response.status, 401);
      EXPECT_EQ(response.body, "Unauthorized");
      EXPECT_EQ(response.Header("WWW-Authenticate"), "basic realm=Restricted");
      break;
  }
}

TEST_F(HostileInputTest, MalformedFramingLimitsMethodsAndTargets) {
  // What a smuggled request would do if the server took it for a second one: add a tag.
  const std::string smuggled = "POST /admin/tag/add HTTP/1.1\r\nHost: x\r\n" + Author() +
                               "Content-Type: application/x-www-form-urlencoded\r\n"
                               "Content-Length: 22\r\n\r\ntag=smuggled&url=smug";
  const std::string post = "POST /admin/login HTTP/1.1\r\nHost: x\r\n";
  // The closes field says whether the server must hang up after its answer. It is true where the
  // request is malformed or exceeds a limit, since the bytes that follow could be taken for a new
  // request, and false where the request could be parsed and its method, target or missing sign-in
  // decides the answer. The announced body sizes are one byte over the limits: 4194305 is 4 MiB +
  // 1 and 16385 is 16 KiB + 1.
  const struct {
    std::string name;
    std::string request;
    Answer answer;
    bool closes;
  } cases[] = {
      {"Content-Length with Transfer-Encoding",
       post + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
       Answer::kErrorPage, true},
      {"two different Content-Lengths",
       post + "Content-Length: 0\r\nContent-Length: 120\r\n\r\n" + smuggled, Answer::kErrorPage,
       true},
      {"Content-Length list", post + "Content-Length: 0, 120\r\n\r\n" + smuggled,
       Answer::kErrorPage, true},
      {"chunk size not hex", post + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n",
       Answer::kErrorPage, true},
      {"chunk size overflowing",
       post + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\nabc\r\n0\r\n\r\n",
       Answer::kErrorPage, true},
      {"negative chunk size", post + "Transfer-Encoding: chunked\r\n\r\n-1\r\nabc\r\n0\r\n\r\n",
       Answer::kErrorPage, true},
      {"chunk longer than its size",
       post + "Transfer-Encoding: chunked\r\n\r\n1\r\nabc\r\n0\r\n\r\n" + smuggled,
       Answer::kErrorPage, true},
      {"coding other than chunked last", post + "Transfer-Encoding: gzip\r\n\r\n" + smuggled,
       Answer::kErrorPage, true},
      {"chunked twice", post + "Transfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n" + smuggled,
       Answer::kErrorPage, true},
      {"Transfer-Encoding on HTTP/1.0",
       "POST /admin/login HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled,
       Answer::kErrorPage, true},
      {"negative Content-Length", post + "Content-Length: -1\r\n\r\n", Answer::kErrorPage, true},
      {"Content-Length beyond 64 bits", post + "Content-Length: 99999999999999999999999\r\n\r\n",
       Answer::kErrorPage, true},
      {"body over 4 MiB announced", post + "Content-Length: 4194305\r\n\r\n", Answer::kErrorPage,
       true},
      {"sign-in body over 16 KiB announced", post + "Content-Length: 16385\r\n\r\n",
       Answer::kErrorPage, true},
      {"tag form over 16 KiB announced",
       "POST /admin/tag/add HTTP/1.1\r\nHost: x\r\n" + Author() + "Content-Length: 16385\r\n\r\n",
       Answer::kErrorPage, true},
      {"headers over 4 KiB", "GET / HTTP/1.1\r\nX-Big: " + std::string(5000, 'a') + "\r\n\r\n",
       Answer::kErrorPage, true},
      {"target over 4 KiB", "GET /" + std::string(5000, 'a') + " HTTP/1.1\r\n\r\n",
       Answer::kErrorPage, true},
      {"100 KB cookie",
       "GET /admin/ HTTP/1.1\r\n" + CookieHeader(std::string(100000, 'a')) + "\r\n",
       Answer::kErrorPage, true},
      {"unknown method", "FOO / HTTP/1.1\r\nHost: x\r\n\r\n", Answer::kBadMethod, false},
      {"method in lower case", "get / HTTP/1.1\r\nHost: x\r\n\r\n", Answer::kBadMethod, false},
      {"method with a separator", "G@T / HTTP/1.1\r\n\r\n", Answer::kErrorPage, true},
      {"HTTP/2.0 request line", "GET / HTTP/2.0\r\n\r\n", Answer::kErrorPage, true},
      {"space in a header name", "GET / HTTP/1.1\r\nBad Header: v\r\n\r\n", Answer::kErrorPage,
       true},
      {"bare CR in a value", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", Answer::kErrorPage, true},
      {"NUL in the target", std::string("GET /\0 HTTP/1.1\r\n\r\n", 20), Answer::kErrorPage, true},
      {"bare LF line ends", "GET / HTTP/1.1\nHost: x\n\n", Answer::kErrorPage, true},
      {"target without a slash", "GET foo HTTP/1.1\r\nHost: x\r\n\r\n", Answer::kErrorPage, false},
      {"asterisk target", "GET * HTTP/1.1\r\nHost: x\r\n\r\n", Answer::kErrorPage, false},
      {"absolute-form target still gated",
       "GET http://elsewhere/admin/ HTTP/1.1\r\nHost: x\r\n\r\n", Answer::kToSignIn, false},
  };
  const std::string before = Stored();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(Port());
    ASSERT_TRUE(connection.Send(c.request));
    const auto response = connection.Read();
    ASSERT_TRUE(response.has_value());
    ExpectAnswer(*response, c.answer);
    if (c.closes) {
      EXPECT_TRUE(connection.WaitClosed()) << "no second request is read from this connection";
    }
    EXPECT_EQ(Stored(), before);
  }
  EXPECT_EQ(db_->QueryValue("SELECT count(*) FROM tag WHERE url = 'smug'"), "0");
}

// A chunk-size line or a trailer section that never ends, or ends far beyond its bound: refused
// as soon as the bound is passed, before any handler sees the request, with nothing stored and
// the server's memory where it was.
TEST_F(HostileInputTest, ChunkExtensionsAndTrailersAreBounded) {
  // This text also contains the blank line that ends the headers, so whatever is appended to it is
  // read as the chunked body.
  const std::string chunked = "Transfer-Encoding: chunked\r\n\r\n";
  std::string trailers;
  // Each line is 8 bytes, so the trailers come to 80,000 bytes.
  for (int i = 0; i < 10000; ++i) trailers += "X-T: v\r\n";
  const std::string form = "tag=chunked&url=chunked-tag";
  std::ostringstream size;
  // Chunk sizes are written in hexadecimal: the form's 27 bytes become "1b".
  size << std::hex << form.size();
  const std::string tag_add = "POST /admin/tag/add HTTP/1.1\r\nHost: x\r\n" + Author() +
                              "Content-Type: application/x-www-form-urlencoded\r\n" + chunked;
  // The first two requests stop in the middle of an extension or of the trailers, so the answer
  // has to come from the bound being passed. The last two are complete and carry the author's
  // cookie and a filled-in form: read to the end, they could add the tag, which is why its absence
  // is checked below.
  const struct {
    std::string name;
    std::string request;
  } cases[] = {
      {"POST / with a chunk extension that never ends",
       "POST / HTTP/1.1\r\nHost: x\r\n" + chunked + "1;e=" + std::string(1 << 20, 'e')},
      {"POST / with trailer lines that never end",
       "POST / HTTP/1.1\r\nHost: x\r\n" + chunked + "1\r\nz\r\n0\r\n" + trailers},
      {"admin form with a 1 MiB chunk extension",
       tag_add + size.str() + ";e=" + std::string(1 << 20, 'e') + "\r\n" + form + "\r\n0\r\n\r\n"},
      {"admin form with 10,000 trailer lines",
       tag_add + size.str() + "\r\n" + form + "\r\n0\r\n" + trailers + "\r\n"},
  };
  const std::string before = Stored();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(Port());
    ASSERT_TRUE(connection.Send(c.request));
    const auto response = connection.Read();
    ASSERT_TRUE(response.has_value());
    ExpectAnswer(*response, Answer::kErrorPage);
    EXPECT_TRUE(connection.WaitClosed());
  }
  EXPECT_EQ(Stored(), before);
  EXPECT_EQ(db_->QueryValue("SELECT count(*) FROM tag WHERE url = 'chunked-tag'"), "0");

  // 32 MiB of one extension: the server reads it only to drop it.
  const long memory = ServerMemory();
  RawConnection connection(Port());
  ASSERT_TRUE(connection.Send("POST / HTTP/1.1\r\nHost: x\r\n" + chunked + "1;e="));
  const std::string piece(1 << 20, 'e');
  // The loop has no body: each pass sends 1 MiB in the condition, and it ends after 32 or as soon
  // as a send fails, because the server may close the connection early.
  for (int i = 0; i < 32 && connection.Send(piece); ++i) {
  }
  // The limit of 8 MiB is a quarter of the 32 MiB offered, so a server that kept the whole
  // extension would exceed it, while a little growth of the process does not matter. The
  // connection is still open here, so memory held for it is counted.
  EXPECT_LT(ServerMemory() - memory, 8 * 1024) << "KiB more than before";
}

// Bodies sent a byte at a time, as thousands of connections could hold the server: the
// configured per-address limit closes the connections beyond it at once, and the body's deadline
// ends the others.
TEST_F(HostileInputTest, TrickledBodiesMeetTheAddressLimitAndTheirDeadline) {
  // This test starts a second server for the short deadline and the small limit, leaving the
  // shared one with its own configuration. It needs its own Output() check at the end, since
  // TearDown looks at the shared server only.
  const int port = support::process::FreePort();
  e2e::ConfigFile config(*db_, port, "BODY_TIMEOUT=1\nMAX_CONNS_PER_IP=4\n");
  auto server = e2e::StartServer(config.Path());
  ASSERT_TRUE(e2e::WaitUntilServing(*server, port)) << server->Output();

  std::vector<RawConnection> slow;
  for (int i = 0; i < 12; ++i) {
    // All twelve connect from one address, so they count against the same limit of 4. The result
    // of the Send below is ignored, because the server may already have closed a connection beyond
    // the limit.
    slow.emplace_back(static_cast<std::uint16_t>(port), 5000, 0, "127.0.0.44");
    ASSERT_TRUE(slow.back().Connected());
    slow.back().Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nb");
  }
  // Connections 0 to 3 took the four places, so the eight from 4 to 11 must be closed.
  for (std::size_t i = 4; i < slow.size(); ++i) {
    EXPECT_TRUE(slow[i].WaitClosed()) << "connection " << i << " is beyond the limit";
  }
  while (slow.size() > 4) slow.pop_back();
  // A byte every 100 ms on each, past the deadline: no read stalls, but the body's second runs
  // out.
  const auto started = std::chrono::steady_clock::now();
  // 13 rounds of 100 ms make at least 1.3 s against the 1 s deadline. Each connection has then
  // sent at most 14 of its 100 bytes, so the body cannot have ended by being complete. Failed
  // sends are ignored, as the deadline may pass inside the loop.
  for (int i = 0; i < 13; ++i) {
    for (RawConnection& connection : slow) connection.Send("b");
    std::this_thread::sleep_for(100ms);
  }
  for (RawConnection& connection : slow) {
    const auto response = connection.Read();
    ASSERT_TRUE(response.has_value());
    ExpectAnswer(*response, Answer::kErrorPage);
    EXPECT_TRUE(connection.WaitClosed());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(server->Output(), "");
}

TEST_F(HostileInputTest, StaticDirectoryServesNothingOutsideIt) {
  // The paths try to climb out in plain and percent-encoded form, with doubled slashes,
  // backslashes, a NUL and %c0%ae, an overlong UTF-8 encoding of a dot. The accepted ones show the
  // other side: %63 is "c" and "/./" changes nothing, so files inside are still found.
  // "/../web/css/style.css" is refused even though it leads back into the directory.
  const struct {
    std::string path;
    Answer answer;
  } cases[] = {
      {"/css/style.css", Answer::kOk},
      {"/%63ss/style.css", Answer::kOk},
      {"/css/./style.css", Answer::kOk},
      {"/../README.md", Answer::kNotFound},
      {"/../../README.md", Answer::kNotFound},
      {"/css/../../README.md", Answer::kNotFound},
      {"/%2e%2e/README.md", Answer::kNotFound},
      {"/css/%2e%2e/%2e%2e/README.md", Answer::kNotFound},
      {"/..%2fREADME.md", Answer::kNotFound},
      {"/css/..%2f..%2fREADME.md", Answer::kNotFound},
      {"/css\\..\\..\\README.md", Answer::kNotFound},
      {"/%c0%ae%c0%ae/README.md", Answer::kNotFound},
      {"/..%00/README.md", Answer::kNotFound},
      {"/css/style.css%00.html", Answer::kNotFound},
      {"//etc/passwd", Answer::kNotFound},
      {"/%2Fetc%2Fpasswd", Answer::kNotFound},
      {"/../../../../../../etc/passwd", Answer::kNotFound},
      {"/../.git/HEAD", Answer::kNotFound},
      {"/../web/css/style.css", Answer::kNotFound},
      {"/css/", Answer::kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Response response = Get(c.path);
    ExpectAnswer(response, c.answer);
    if (c.answer == Answer::kOk) {
      EXPECT_EQ(response.Header("Content-Type"), "text/css; charset=utf-8");
    }
    // These texts point to a README or a password file. They are looked for whatever the status,
    // so such contents inside an error page are found too.
    EXPECT_EQ(response.body.find("# Blog server"), std::string::npos);
    EXPECT_EQ(response.body.find("root:"), std::string::npos);
  }
}

TEST_F(HostileInputTest, IntegerRouteParametersOutOfRange) {
  const std::string article = db_->QueryValue("SELECT min(id) FROM article");
  const std::string tag = db_->QueryValue("SELECT min(id) FROM tag");
  // The range is that of a signed 64-bit integer: 9223372036854775807 is its largest value and
  // 9223372036854775808 is one too many. On the delete routes the two failures differ: a number
  // out of range is not found, while one that fits but names no row, such as -0, ends in the error
  // page. For editing an article both are not found. One plus sign and leading zeros are accepted.
  const struct {
    std::string path;
    Answer answer;
  } cases[] = {
      {"/admin/article/edit/" + article, Answer::kOk},
      {"/admin/article/edit/+" + article, Answer::kOk},
      {"/admin/article/edit/000" + article, Answer::kOk},
      {"/admin/article/edit/9223372036854775808", Answer::kNotFound},
      {"/admin/article/edit/-9223372036854775809", Answer::kNotFound},
      {"/admin/article/edit/99999999999999999999999999", Answer::kNotFound},
      {"/admin/article/edit/9223372036854775807", Answer::kNotFound},
      {"/admin/article/edit/-9223372036854775808", Answer::kNotFound},
      {"/admin/article/edit/-0", Answer::kNotFound},
      {"/admin/article/edit/++1", Answer::kNotFound},
      {"/admin/article/edit/0x1", Answer::kNotFound},
      {"/admin/article/edit/1e3", Answer::kNotFound},
      {"/admin/article/edit/%31", Answer::kNotFound},
      {"/admin/article/delete/9223372036854775808", Answer::kNotFound},
      // An unknown id on these routes is a repository error: the internal-error page.
      {"/admin/article/delete/-0", Answer::kErrorPage},
      {"/admin/tag/edit/-0", Answer::kErrorPage},
      {"/admin/tag/delete/9223372036854775807", Answer::kErrorPage},
      {"/admin/tag/edit/+" + tag, Answer::kOk},
  };
  const std::string before = Stored();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ExpectAnswer(Get(c.path, Author()), c.answer);
    // Posted with an empty form they change nothing either: the delete routes here name no
    // row, and an empty form on an edit route keeps the stored values or fails its rules.
    (void)PostForm(c.path, "");
  }
  EXPECT_EQ(Stored(), before);
}

TEST_F(HostileInputTest, EveryBadTokenShapeIsSentToTheSignInPage) {
  const std::string hs256 = R"({"alg":"HS256","typ":"JWT"})";
  const std::string claims = R"({"exp":)" + std::to_string(Now() + 3600) + R"(,"name":"author"})";
  // Built by the same helper as many of the bad tokens and accepted after the loop, so their
  // refusals cannot come from the way the helper puts a token together.
  const std::string valid = Token(hs256, claims, EVP_sha256());
  // The HS512, lower-case and missing alg tokens carry a signature made with the right key, so it
  // is the header that must get them refused. The broken base64 case keeps the token's length and
  // puts characters outside the alphabet in its last three places. The borrowed signature is cut
  // from the last dot on, so it brings its own dot along.
  const struct {
    std::string name;
    std::string token;
  } cases[] = {
      {"alg none", Token(R"({"alg":"none","typ":"JWT"})", claims, nullptr)},
      {"alg none signed anyway", Token(R"({"alg":"none","typ":"JWT"})", claims, EVP_sha256())},
      {"HS512", Token(R"({"alg":"HS512","typ":"JWT"})", claims, EVP_sha512())},
      {"alg in lower case", Token(R"({"alg":"hs256","typ":"JWT"})", claims, EVP_sha256())},
      {"header without alg", Token(R"({"typ":"JWT"})", claims, EVP_sha256())},
      {"wrong key", Signed({{"exp", Now() + 3600}, {"name", "author"}}, "another-key")},
      {"expired", Signed({{"exp", Now() - 10}, {"name", "author"}})},
      {"not valid before the future", Signed({{"exp", Now() + 3600}, {"nbf", Now() + 600}})},
      {"issued in the future", Signed({{"exp", Now() + 3600}, {"iat", Now() + 600}})},
      {"exp as text",
       Token(hs256, R"({"exp":")" + std::to_string(Now() + 3600) + R"("})", EVP_sha256())},
      {"broken base64", valid.substr(0, valid.size() - 3) + "*!*"},
      {"padded base64", valid + "=="},
      {"two segments", valid.substr(0, valid.rfind('.'))},
      {"four segments", valid + ".x"},
      {"claims not an object", Token(hs256, R"(["exp",1])", EVP_sha256())},
      {"claims not JSON", Token(hs256, "{exp:", EVP_sha256())},
      {"header not an object", Token(R"("HS256")", claims, EVP_sha256())},
      {"signature of another token",
       valid.substr(0, valid.rfind('.')) +
           Signed({{"name", "x"}}).substr(Signed({{"name", "x"}}).rfind('.'))},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectAnswer(Get("/admin/", CookieHeader(c.token)), Answer::kToSignIn);
    ExpectAnswer(Get("/admin/tag", CookieHeader(c.token)), Answer::kToSignIn);
  }
  ExpectAnswer(Get("/admin/", CookieHeader(valid)), Answer::kOk);

  // A token must also name an existing account: one without a text "name", or with the name
  // of no account, opens nothing and changes nothing.
  const std::string before = Stored();
  // These three are signed with the right key and have not expired, so the name claim alone stops
  // them: a number, none at all, and an unknown account.
  for (const nlohmann::json& bad :
       {nlohmann::json{{"exp", Now() + 3600}, {"name", 42}}, nlohmann::json{{"exp", Now() + 3600}},
        nlohmann::json{{"exp", Now() + 3600}, {"name", "nobody"}}}) {
    SCOPED_TRACE(bad.dump());
    const std::string token = Signed(bad);
    ExpectAnswer(Get("/admin/", CookieHeader(token)), Answer::kToSignIn);
    // The old password given is the author's real one, so it is the token check that has to keep
    // the password from changing. Stored() covers the password column and would show a change.
    ExpectAnswer(Post("/admin/user/change-password", "application/x-www-form-urlencoded",
                      std::string("old_password=") + kPassword + "&new_password=taken-over",
                      CookieHeader(token)),
                 Answer::kToSignIn);
  }
  EXPECT_EQ(Stored(), before);
}

TEST_F(HostileInputTest, MalformedBasicAuthenticationIsRefused) {
  const std::string right = base64::Encode("operator:operator-password");
  // Each entry is a whole header line, except the first, which sends no header at all. The right
  // credentials are 26 bytes and encode to 36 characters ending in one "=", so cutting the last
  // character removes just the padding. A second space before right credentials, a newline at
  // their end and a user name in capitals are refused as well.
  const std::vector<std::string> refused = {
      "",
      "Authorization: Basic\r\n",
      "Authorization: Basic \r\n",
      "Authorization: Basic !!!!\r\n",
      "Authorization: Basic " + base64::Encode("operator") + "\r\n",
      "Authorization: Basic " + base64::Encode("operator:wrong") + "\r\n",
      "Authorization: Basic " + base64::Encode(":operator-password") + "\r\n",
      "Authorization: Basic " + base64::Encode("OPERATOR:operator-password") + "\r\n",
      "Authorization: Basic " + base64::Encode("operator:operator-password\n") + "\r\n",
      "Authorization: Basic " + right.substr(0, right.size() - 1) + "\r\n",
      "Authorization: Basic  " + right + "\r\n",
      "Authorization: Bearer " + right + "\r\n",
      "Authorization: Basic " + base64::Encode("operator:" + std::string(3000, 'p')) + "\r\n",
  };
  // Each from a client of its own: one client that keeps failing is soon answered 429.
  int client = 0;
  for (const std::string& header : refused) {
    SCOPED_TRACE(header);
    RawConnection connection(Port(), 10000, 0, "127.0.9." + std::to_string(++client));
    ASSERT_TRUE(connection.Send("GET /metrics HTTP/1.1\r\nHost: x\r\n" + header + "\r\n"));
    ExpectAnswer(connection.Read().value_or(Response{}), Answer::kUnauthorized);
  }
  // The scheme name is accepted in mixed case. This request also shows that the credentials
  // themselves are right, so the refusals above come from what each header changed. It does not
  // come from one of the numbered clients, which have each failed once.
  ExpectAnswer(Get("/metrics", "Authorization: bAsIc " + right + "\r\n"), Answer::kOk);
}

TEST_F(HostileInputTest, MalformedFormsStoreNothing) {
  const std::string tag = db_->QueryValue("SELECT min(id) FROM tag");
  const std::string fields = "text=body&publish_time=2024-01-02&image=/img/a.png&title=";
  // The required title and URL missing (an empty URL is made from the title, so both are empty)
  // among as many fields as a form may have (five named above), and among ten times that many.
  std::string most_fields = fields + "&url=";
  // Four fields from the common part, the url and 995 more make exactly 1,000, and the form is
  // still read: the answer is the message about the missing URL. The other body has 10,005 fields
  // and is refused outright, although its title is given.
  for (int i = 0; i < 995; ++i) most_fields += "&f" + std::to_string(i) + "=v";
  std::string many_fields = fields + "T&url=";
  for (int i = 0; i < 10000; ++i) many_fields += "&f" + std::to_string(i) + "=v";
  // The answers fall into two kinds. A value that can be read but breaks a rule returns the form
  // with status 200 and a message; a body or value that cannot be read, such as tag=1;DROP, an
  // unknown truth value or 30 February, gives the error page. The shows field is empty for the
  // second kind, as there is no form message to look for.
  const struct {
    std::string name;
    std::string path;
    std::string type;
    std::string body;
    Answer answer;
    std::string shows;  // a text the page must show, if any
  } cases[] = {
      {"invalid UTF-8, encoded", "/admin/article/add", "application/x-www-form-urlencoded",
       fields + "%FF%FE&url=bad-utf8", Answer::kOk, "Название содержит недопустимые символы"},
      {"invalid UTF-8, raw", "/admin/article/add", "application/x-www-form-urlencoded",
       fields + "\xFF\xFE&url=bad-utf8", Answer::kOk, "Название содержит недопустимые символы"},
      {"invalid UTF-8 tag name", "/admin/tag/add", "application/x-www-form-urlencoded",
       "tag=%C0%AF&url=bad-utf8", Answer::kOk, "Тег содержит недопустимые символы"},
      {"multipart without boundary", "/admin/article/add", "multipart/form-data",
       "--x\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nT\r\n--x--\r\n",
       Answer::kErrorPage, ""},
      {"multipart not matching its boundary", "/admin/tag/add", "multipart/form-data; boundary=x",
       "garbage", Answer::kErrorPage, ""},
      {"multipart never closed", "/admin/tag/add", "multipart/form-data; boundary=x",
       "--x\r\nContent-Disposition: form-data; name=\"tag\"\r\n\r\nT", Answer::kErrorPage, ""},
      {"JSON body", "/admin/tag/add", "application/json", R"({"tag":"a","url":"b"})",
       Answer::kErrorPage, ""},
      {"1,000 fields", "/admin/article/add", "application/x-www-form-urlencoded", most_fields,
       Answer::kOk, "URL обязательное поле"},
      {"10,000 fields", "/admin/article/add", "application/x-www-form-urlencoded", many_fields,
       Answer::kErrorPage, ""},
      {"tag value beyond 64 bits", "/admin/article/add", "application/x-www-form-urlencoded",
       fields + "T&url=out-of-range&tag=99999999999999999999", Answer::kErrorPage, ""},
      {"tag value not a number", "/admin/article/add", "application/x-www-form-urlencoded",
       fields + "T&url=not-a-number&tag=1;DROP", Answer::kErrorPage, ""},
      {"tag value with a doubled sign", "/admin/article/add", "application/x-www-form-urlencoded",
       fields + "T&url=double-sign&tag=--" + tag, Answer::kErrorPage, ""},
      {"truth value unknown", "/admin/article/add", "application/x-www-form-urlencoded",
       fields + "T&url=truth&is_active=yes", Answer::kErrorPage, ""},
      {"date that does not exist", "/admin/article/add", "application/x-www-form-urlencoded",
       "text=b&image=/i.png&title=T&url=no-date&publish_time=2023-02-30", Answer::kErrorPage, ""},
      {"image that is no address", "/admin/article/add", "application/x-www-form-urlencoded",
       "text=b&publish_time=2024-01-02&title=T&url=no-image&image=a%20b", Answer::kOk, "Картинка"},
      {"URL 256 characters", "/admin/tag/add", "application/x-www-form-urlencoded",
       "tag=a&url=" + std::string(256, 'u'), Answer::kOk,
       "URL должен содержать максимум 255 символов"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = Stored();
    const Response response = Post(c.path, c.type, c.body, Author());
    ExpectAnswer(response, c.answer);
    if (!c.shows.empty()) {
      EXPECT_NE(response.body.find(c.shows), std::string::npos) << response.body;
    }
    EXPECT_EQ(Stored(), before);
  }

  // A tag id that no tag has passes the form and fails at the link: the internal-error page, no
  // link. (The article row itself stays: the statements of one change are not one transaction.)
  const std::string links = Count("article_tag");
  ExpectAnswer(PostForm("/admin/article/add", fields + "T&url=unknown-tag&tag=987654"),
               Answer::kErrorPage);
  EXPECT_EQ(Count("article_tag"), links);
}

TEST_F(HostileInputTest, HostileArticleTextsAreEscapedOnEveryPage) {
  // Both queries use the same order, so URL and id belong to the same tag: the article is linked
  // by the id, and the tag's page is fetched by the URL.
  const std::string tag_url = db_->QueryValue("SELECT url FROM tag ORDER BY id LIMIT 1");
  const std::string tag_id = db_->QueryValue("SELECT id FROM tag ORDER BY id LIMIT 1");
  // Each hostile field carries a different alert, "title" or 2 to 4, and the image address stored
  // later has 5, so the page printed by a failure shows which field came through raw.
  const std::string form =
      "url=hostile-article&text=%3Cp%3Eauthor%20markup%3C%2Fp%3E&publish_time=2030-01-01"
      "&is_active=true&tag=" +
      tag_id +
      "&title=%3Cscript%3Ealert(%22title%22)%3C%2Fscript%3E"
      "&preview_text=%3Cb%20onmouseover%3Dalert(2)%3Epreview%3C%2Fb%3E"
      "&meta_keywords=%22%3E%3Cscript%3Ealert(3)%3C%2Fscript%3E"
      "&meta_description=%3C%2Ftitle%3E%3Cscript%3Ealert(4)%3C%2Fscript%3E"
      "&image=/img/a.png";
  ASSERT_EQ(PostForm("/admin/article/add", form).status, 302);
  const std::string id = db_->QueryValue("SELECT id FROM article WHERE url = 'hostile-article'");
  // The id is put into the UPDATE below and must not be empty. No page may be fetched between the
  // form and that UPDATE: the form emptied the page cache, and a page made in between would be
  // served without the stored image address.
  ASSERT_FALSE(id.empty());
  // The image rule refuses such an address now; one stored before it must still not be printed.
  db_->Exec("UPDATE article SET image = 'javascript:alert(5)' WHERE id = " + id);

  // These are raw forms only; an escaped text holds &lt; and &#34; instead and does not match.
  // They cover a script element in running text, a tag with an event handler, a way out of an
  // attribute value or of the title element, and a script address in src, href or content.
  const std::vector<std::string> never = {
      "<script>alert",     "<b onmouseover",     "\"><script>",           "</title><script>",
      "src=\"javascript:", "href=\"javascript:", "content=\"javascript:",
  };
  const std::string pages[] = {"/", "/article/hostile-article", "/tag/" + tag_url, "/admin/",
                               "/admin/article/edit/" + id};
  for (const std::string& page : pages) {
    SCOPED_TRACE(page);
    const Response response = Get(page, Author());
    ASSERT_EQ(response.status, 200);
    for (const std::string& raw : never) {
      EXPECT_EQ(response.body.find(raw), std::string::npos) << raw;
    }
  }
  const Response article = Get("/article/hostile-article");
  // Finding the escaped title proves that it was printed; without this the checks above would also
  // pass on a page that left the title out.
  EXPECT_NE(article.body.find("&lt;script&gt;alert(&#34;title&#34;)&lt;/script&gt;"),
            std::string::npos);
  // The body is the author's own markup and is shown as written.
  EXPECT_NE(article.body.find("<p>author markup</p>"), std::string::npos);
}

// Bodies whose parsing once cost far more than their size: semicolons in a part header (each
// one made the parameter parser search the rest of the header again: 6.8 s of CPU for 1 MiB)
// and fields without values (a 4 MiB body of "a&a&..." held 163 MiB as pairs), and the same
// shapes just past the bounds. Each is answered at once with the internal-error page of a
// refused request, costs the server no more than its size, and stores nothing.
TEST_F(HostileInputTest, FormsThatCostMoreThanTheirSizeAreRefused) {
  constexpr std::size_t kMiB = 1024 * 1024;
  const std::string semicolons =
      "--B\r\nContent-Disposition: form-data" + std::string(kMiB, ';') + "=x\r\n\r\nv\r\n--B--\r\n";
  std::string parameters = "--B\r\nContent-Disposition: form-data; name=username";
  for (int i = 0; i < 40; ++i) parameters += "; p=" + std::to_string(i);
  parameters += "\r\n\r\nauthor\r\n--B--\r\n";
  // The right password, among more fields than a form may have.
  std::string sign_in_fields = std::string("username=author&password=") + kPassword;
  // The user name, the password and 999 more make 1,001 fields, one over the 1,000 that
  // MalformedFormsStoreNothing shows to be readable. The password is right, so a sign-in that got
  // as far as checking it would answer with a redirect.
  for (int i = 0; i < 999; ++i) sign_in_fields += "&a";
  std::string parts;
  for (int i = 0; i < 1001; ++i) {
    parts += "--B\r\nContent-Disposition: form-data; name=tag\r\n\r\n1\r\n";
  }
  parts += "--B--\r\n";
  // Grows by "a&" to exactly 4,194,304 bytes, which are 2,097,152 fields. That length is still
  // within the limit (the framing test is refused for one byte more), so the refusal has to come
  // from the number of fields.
  std::string empty_fields;
  while (empty_fields.size() < 4 * kMiB) empty_fields += "a&";
  const std::string multipart = "multipart/form-data; boundary=B";
  const std::string urlencoded = "application/x-www-form-urlencoded";

  const struct {
    std::string name;
    std::string path;
    std::string type;
    const std::string& body;
  } cases[] = {
      {"1 MiB of semicolons in a part header, signing in", "/admin/login", multipart, semicolons},
      {"1 MiB of semicolons in a part header, adding an article", "/admin/article/add", multipart,
       semicolons},
      {"a disposition with 41 parameters, signing in", "/admin/login", multipart, parameters},
      {"1,001 fields with the right password", "/admin/login", urlencoded, sign_in_fields},
      {"1,001 multipart fields, adding an article", "/admin/article/add", multipart, parts},
      {"4 MiB of fields without values, adding an article", "/admin/article/add", urlencoded,
       empty_fields},
  };
  const pid_t server = server_->Pid();
  int source = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = Stored();
    // The peak is reset before the baseline is read, so peak minus baseline is what this case
    // added and not what an earlier one left behind.
    ASSERT_TRUE(e2e::ResetPeak(server));
    const std::size_t resident = e2e::ResidentBytes(server);
    const auto cpu = e2e::CpuTime(server);
    // Each from an address of its own, so that the sign-in route's limiter never answers first.
    RawConnection connection(Port(), 10000, 0, "127.0.15." + std::to_string(++source));
    ASSERT_TRUE(connection.Send(
        "POST " + c.path + " HTTP/1.1\r\nHost: x\r\n" + Author() + "Content-Type: " + c.type +
        "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body));
    const auto response = connection.Read();
    ASSERT_TRUE(response.has_value());
    ExpectAnswer(*response, Answer::kErrorPage);
    EXPECT_LT(e2e::CpuTime(server) - cpu, 1000ms);
    // 32 MiB is eight times the largest body, which leaves room for buffers but not for the 163
    // MiB of pairs named above.
    EXPECT_LT(e2e::PeakResidentBytes(server) - resident, 32 * kMiB);
    EXPECT_EQ(Stored(), before);
  }
}

}  // namespace
