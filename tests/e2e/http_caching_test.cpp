// What browsers, feed readers and caches see of the real server over the demo content: tags and
// 304s on the public documents, new tags once the author changes something, and the fields that
// keep the administration out of every cache and frame.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "http/testing/raw_client.h"
#include "jwt/jwt.h"
#include "server_fixture.h"

namespace {

// The configuration's token key (see server_fixture.cpp).
constexpr const char* kTokenKey = "test-secret-key-of-some-length";

// The public documents, one of each kind.
const std::vector<std::string> kPublicPaths = {"/", "/article/raii-everywhere", "/tag/cpp",
                                               "/feed.xml", "/sitemap.xml"};

// Each test gets its own database, port and server process, so tags and cached pages do not carry
// over from one test to the next. The order of the members matters: config_ is built from db_ and
// port_ and must come after both, and server_ comes last so that it is destroyed first, while the
// database and configuration objects still exist.
class HttpCachingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto seeded = support::process::Run({BLOGCTL_PATH, "-config", config_.Path(), "seed"});
    ASSERT_EQ(seeded.exit_status, 0) << seeded.err;
    server_ = e2e::StartServer(config_.Path());
    ASSERT_TRUE(e2e::WaitUntilServing(*server_, port_)) << server_->Output();
  }

  // A missing response is recorded as a failure and replaced by a default one, so callers can read
  // its fields without checking. Pass head for a HEAD request: its response may announce a length
  // but brings no body to wait for.
  http::testing::Response Send(const std::string& request, bool head = false) {
    auto response = http::testing::RoundTrip(static_cast<std::uint16_t>(port_), request, head);
    EXPECT_TRUE(response.has_value()) << request;
    return response.value_or(http::testing::Response{});
  }

  // Every line in fields must end with its own CRLF, because only the blank line that closes the
  // header is added here.
  http::testing::Response Get(const std::string& path, const std::string& fields = "",
                              const std::string& method = "GET") {
    return Send(method + " " + path + " HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n",
                method == "HEAD");
  }

  // Signs a token directly with the server's key, without going through the sign-in page. It can
  // be called more than once in a test, since the insert skips an account that is already there.
  std::string Token() {
    // The gate lets in only tokens of an existing account.
    db_.Exec(
        R"(INSERT INTO "user" (username, password) VALUES ('author', 'x') ON CONFLICT DO NOTHING)");
    using namespace std::chrono;
    const auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    return jwt::Sign({{"exp", now + 600}, {"name", "author"}}, kTokenKey).value();
  }

  // Any administrative change empties the page cache; adding a tag is the smallest.
  void ChangeSomethingAsTheAuthor() {
    const std::string body = "tag=Caching&url=caching";
    const auto response =
        Send("POST /admin/tag/add HTTP/1.1\r\nHost: x\r\nCookie: token=" + Token() +
             "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body);
    // The assertion leaves only this helper, not the test that called it, which goes on with the
    // failure recorded.
    ASSERT_EQ(response.status, 302) << response.body;
  }

  support::pg::ScratchDatabase db_;
  int port_ = support::process::FreePort();
  e2e::ConfigFile config_{db_, port_};
  std::unique_ptr<support::process::Child> server_;
};

TEST_F(HttpCachingTest, PublicDocumentsAreTaggedAndRevalidated) {
  for (const std::string& path : kPublicPaths) {
    SCOPED_TRACE(path);
    const auto first = Get(path);
    ASSERT_EQ(first.status, 200);
    const std::string tag = first.Header("ETag").value_or("");
    // 32 characters between two quotes make 34; a W/ in front would make 36. A missing header
    // becomes an empty string and stops the test here, before front() is called on it.
    ASSERT_EQ(tag.size(), 34u) << tag;  // strong: no W/
    EXPECT_EQ(tag.front(), '"');
    EXPECT_EQ(first.Header("Cache-Control"), "public, no-cache");
    // The same bytes, the same tag.
    const auto again = Get(path);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(again.Header("ETag"), tag);

    // If-None-Match compares weakly, so the W/ form of the tag still matches; a star matches
    // whatever tag the page has, and in a list one match is enough. The table is built inside the
    // loop because its fields contain the tag of the current path.
    const struct {
      std::string what;
      std::string fields;
      std::string method;
      int status;
    } cases[] = {
        {"matching", "If-None-Match: " + tag + "\r\n", "GET", 304},
        {"another tag", "If-None-Match: \"0123456789abcdef0123456789abcdef\"\r\n", "GET", 200},
        {"star", "If-None-Match: *\r\n", "GET", 304},
        {"in a list", "If-None-Match: \"old\", " + tag + "\r\n", "GET", 304},
        {"weak", "If-None-Match: W/" + tag + "\r\n", "GET", 304},
        {"HEAD, matching", "If-None-Match: " + tag + "\r\n", "HEAD", 304},
        {"HEAD, another tag", "If-None-Match: \"old\"\r\n", "HEAD", 200},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      const auto response = Get(path, c.fields, c.method);
      EXPECT_EQ(response.status, c.status);
      EXPECT_EQ(response.Header("ETag"), tag);
      EXPECT_EQ(response.Header("Cache-Control"), "public, no-cache");
      EXPECT_TRUE(response.Header("Date").has_value());
      if (c.status == 304) {
        EXPECT_EQ(response.body, "");
      } else if (c.method == "GET") {
        EXPECT_EQ(response.body, first.body);
      }
    }
  }
}

TEST_F(HttpCachingTest, AnAdministrativeChangeGivesNewTags) {
  std::vector<std::string> before;
  // The tags are kept in the order of kPublicPaths: front() below belongs to the home page, and
  // before[i] to the path at index i.
  for (const std::string& path : kPublicPaths) before.push_back(Get(path).Header("ETag").value());

  // The title shows on every page and in both documents (the sitemap lists the article's
  // address, so that moves instead); behind the server's back the cache keeps the old bytes.
  db_.Exec(
      "UPDATE article SET title = 'Другой заголовок', url = 'raii-moved' "
      "WHERE url = 'raii-everywhere'");
  // An unchanged tag shows that the page comes from the cache, so the new tags below can be put
  // down to the cache being emptied and not to pages rendered on every request.
  EXPECT_EQ(Get("/").Header("ETag"), before.front());

  ChangeSomethingAsTheAuthor();
  for (std::size_t i = 0; i < kPublicPaths.size(); ++i) {
    std::string path = kPublicPaths[i];
    if (path == "/article/raii-everywhere") path = "/article/raii-moved";
    SCOPED_TRACE(path);
    const auto response = Get(path, "If-None-Match: " + before[i] + "\r\n");
    EXPECT_EQ(response.status, 200) << "the client's old copy is stale";
    const std::string tag = response.Header("ETag").value_or("");
    EXPECT_NE(tag, before[i]);
    EXPECT_EQ(Get(path, "If-None-Match: " + tag + "\r\n").status, 304);
  }
}

TEST_F(HttpCachingTest, PublicAndAdministrationPagesSayWhatBrowsersMayDo) {
  const std::string token = Token();
  const struct {
    std::string what;
    std::string request;
    int status;  // 0: whatever the router makes of it
    bool admin;
  } cases[] = {
      {"a public page", "GET /article/raii-everywhere HTTP/1.1\r\nHost: x\r\n\r\n", 200, false},
      {"the not-found page", "GET /article/nothing-here HTTP/1.1\r\nHost: x\r\n\r\n", 404, false},
      {"the sign-in page", "GET /admin/login HTTP/1.1\r\nHost: x\r\n\r\n", 200, true},
      {"the gate's redirect", "GET /admin/ HTTP/1.1\r\nHost: x\r\n\r\n", 302, true},
      {"an administration page",
       "GET /admin/tag HTTP/1.1\r\nHost: x\r\nCookie: token=" + token + "\r\n\r\n", 200, true},
      {"an administration page in other case",
       "GET /ADMIN/tag HTTP/1.1\r\nHost: x\r\nCookie: token=" + token + "\r\n\r\n", 0, true},
      {"no such administration page",
       "GET /admin/nothing HTTP/1.1\r\nHost: x\r\nCookie: token=" + token + "\r\n\r\n", 404, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto response = Send(c.request);
    // The path in other case may get any status, but the header checks below still apply to it: an
    // odd spelling must bring no-store and the administration's policy too.
    if (c.status != 0) {
      EXPECT_EQ(response.status, c.status);
    }
    EXPECT_TRUE(response.Header("Date").has_value());
    EXPECT_EQ(response.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(response.Header("Referrer-Policy"), "strict-origin-when-cross-origin");
    const std::string policy = response.Header("Content-Security-Policy").value_or("");
    // Browsers enforce every policy they receive, so a second one would change what the page may
    // do without showing in the checks on the first.
    EXPECT_EQ(response.HeaderCount("Content-Security-Policy"), 1u);
    if (c.admin) {
      EXPECT_EQ(response.Header("Cache-Control"), "no-store");
      EXPECT_EQ(response.Header("ETag"), std::nullopt);
      EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
      EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
    } else {
      EXPECT_NE(response.Header("Cache-Control"), "no-store");
      // No script at all, no inline style, nothing from elsewhere but pictures.
      EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
      EXPECT_NE(policy.find("style-src 'self'"), std::string::npos) << policy;
      // Scripts without a script-src of their own fall back to default-src, which is 'none', so
      // the absence of the directive is what blocks them.
      EXPECT_EQ(policy.find("script-src"), std::string::npos) << policy;
      EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
    }
  }
}

// HTTP/1.1 makes Host mandatory and HTTP/1.0 does not, so the same request without it gets 400 in
// one version and the page in the other.
TEST_F(HttpCachingTest, AnHttp11RequestWithoutHostIsRefused) {
  const auto refused = Send("GET / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(refused.status, 400);
  EXPECT_TRUE(refused.Header("Date").has_value());
  const auto old_client = Send("GET / HTTP/1.0\r\n\r\n");
  EXPECT_EQ(old_client.status, 200);
}

}  // namespace
