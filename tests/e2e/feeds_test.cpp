/*
 * Runs the built server as a child process against scratch databases and checks, over raw HTTP,
 * the Atom feed, the sitemap and the feed link in the pages' heads. The fixture seeds a database,
 * starts the server on a free port, and its tests compare the parsed documents with queries made
 * directly to that database. Both documents come from the server's page cache, so a test that
 * writes to the database itself has to make an administrative change before the server shows it.
 * The tests without the fixture start servers of their own, because they need another
 * configuration or working directory.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "http/testing/raw_client.h"
#include "internal/services/handler/feeds/testing/atom_rules.h"
#include "internal/services/handler/feeds/testing/xml_document.h"
#include "jwt/jwt.h"
#include "server_fixture.h"

namespace {

namespace fs = std::filesystem;
using feeds::testing::XmlDocument;
using Strings = std::vector<std::string>;

// The configuration's token key (see server_fixture.cpp).
constexpr const char* kTokenKey = "test-secret-key-of-some-length";
// The domain the server is built with, as its feeds spell it.
const std::string kBase = "https://blog.example.org";

// Takes apart the '|' lists that the string_agg queries build: "a|b" gives a and b, and an empty
// string gives no parts at all. A value that itself holds a '|' would come apart in two, so the
// stored titles and URLs must not contain one.
Strings Split(const std::string& joined) {
  Strings parts;
  std::stringstream in(joined);
  for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
  return parts;
}

// A missing answer is recorded as a failure here, and the caller goes on with a default Response,
// so the helpers that return a value need no fatal assertion.
http::testing::Response Get(int port, const std::string& path) {
  auto response = http::testing::RoundTrip(static_cast<std::uint16_t>(port),
                                           "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(response.has_value()) << path;
  return response.value_or(http::testing::Response{});
}

// The real server over the demo content.
class FeedsTest : public ::testing::Test {
 protected:
  // Seeding comes before the start, so the server's first documents are already made from the demo
  // articles. A fatal failure here makes googletest skip the test body.
  void SetUp() override {
    auto seeded = support::process::Run({BLOGCTL_PATH, "-config", config_.Path(), "seed"});
    ASSERT_EQ(seeded.exit_status, 0) << seeded.err;
    server_ = e2e::StartServer(config_.Path());
    ASSERT_TRUE(e2e::WaitUntilServing(*server_, port_)) << server_->Output();
  }

  // The feed's entry titles and the sitemap's addresses, parsed strictly.
  Strings FeedTitles() {
    auto response = Get(port_, "/feed.xml");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.Header("Content-Type"), "application/atom+xml; charset=utf-8");
    XmlDocument doc(response.body);
    EXPECT_TRUE(doc.Ok()) << doc.Errors() << response.body;
    return doc.Values("/atom:feed/atom:entry/atom:title");
  }
  Strings SitemapAddresses() {
    auto response = Get(port_, "/sitemap.xml");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.Header("Content-Type"), "application/xml; charset=utf-8");
    XmlDocument doc(response.body);
    EXPECT_TRUE(doc.Ok()) << doc.Errors() << response.body;
    return doc.Values("/sm:urlset/sm:url/sm:loc");
  }

  // What the documents should list, read from the database.
  Strings ActiveTitles() {
    return Split(db_.QueryValue(
        "SELECT string_agg(title, '|' ORDER BY publish_time DESC) FROM article WHERE is_active"));
  }
  // Builds the list in the order home page, tags by URL, articles newest first. A tag is expected
  // only if at least one active article has it, so a tag used by drafts alone must be absent from
  // the sitemap.
  Strings ExpectedAddresses() {
    Strings addresses = {kBase + "/"};
    for (const auto& tag : Split(db_.QueryValue(
             "SELECT string_agg(url, '|' ORDER BY url) FROM tag WHERE id IN (SELECT tag_id FROM "
             "article_tag JOIN article ON article.id = article_id WHERE is_active)"))) {
      addresses.push_back(kBase + "/tag/" + tag);
    }
    for (const auto& article :
         Split(db_.QueryValue("SELECT string_agg(url, '|' ORDER BY publish_time DESC) FROM article "
                              "WHERE is_active"))) {
      addresses.push_back(kBase + "/article/" + article);
    }
    return addresses;
  }

  // Any administrative change empties the page cache; adding a tag is the smallest.
  void ChangeSomethingAsTheAuthor() {
    // The gate lets in only tokens of an existing account.
    db_.Exec(
        R"(INSERT INTO "user" (username, password) VALUES ('author', 'x') ON CONFLICT DO NOTHING)");
    using namespace std::chrono;
    // The token is signed here with the configured key instead of being fetched by signing in, so
    // the stored password 'x' plays no part. It expires 600 seconds from now, ample for one
    // request.
    auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    std::string token = jwt::Sign({{"exp", now + 600}, {"name", "author"}}, kTokenKey).value();
    std::string body = "tag=Feeds&url=feeds";
    auto response = http::testing::RoundTrip(
        static_cast<std::uint16_t>(port_),
        "POST /admin/tag/add HTTP/1.1\r\nHost: x\r\nCookie: token=" + token +
            "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body);
    ASSERT_TRUE(response.has_value());
    ASSERT_EQ(response->status, 302) << response->body;
  }

  // The declaration order matters: config_ is built from db_ and port_, and destruction runs in
  // reverse, so server_ goes before the configuration file and the database it uses.
  support::pg::ScratchDatabase db_;
  int port_ = support::process::FreePort();
  e2e::ConfigFile config_{db_, port_};
  std::unique_ptr<support::process::Child> server_;
};

TEST_F(FeedsTest, FeedAndSitemapListWhatIsActiveNewestFirst) {
  Strings titles = ActiveTitles();
  ASSERT_GE(titles.size(), 2u);
  EXPECT_EQ(FeedTitles(), titles);
  Strings addresses = SitemapAddresses();
  // The order of the tags is left open, so they alone are sorted: the range skips the home page in
  // front and one address per active article at the end. With 3 tags and 5 articles, 9 addresses
  // in all, positions 1 to 3 are sorted, and the articles are compared in the order served.
  std::sort(addresses.begin() + 1, addresses.end() - static_cast<long>(titles.size()));
  EXPECT_EQ(addresses, ExpectedAddresses());
  for (const auto& address : addresses) {
    EXPECT_EQ(address.find("draft-notes"), std::string::npos) << "a draft is not published";
  }
}

TEST_F(FeedsTest, BothComeFromThePageCacheUntilTheAuthorChangesSomething) {
  // These first reads put both documents into the page cache; without them the direct updates
  // below could show up at once.
  Strings titles_before = FeedTitles();
  Strings addresses_before = SitemapAddresses();

  // Behind the server's back: the cached documents must not notice.
  db_.Exec("UPDATE article SET title = 'Новый заголовок' WHERE url = 'raii-everywhere'");
  db_.Exec("UPDATE article SET is_active = false WHERE url = 'hello-world'");
  EXPECT_EQ(FeedTitles(), titles_before);
  EXPECT_EQ(SitemapAddresses(), addresses_before);

  ChangeSomethingAsTheAuthor();
  Strings titles_after = FeedTitles();
  EXPECT_EQ(titles_after, ActiveTitles());
  EXPECT_NE(std::find(titles_after.begin(), titles_after.end(), "Новый заголовок"),
            titles_after.end());
  Strings addresses_after = SitemapAddresses();
  EXPECT_EQ(
      std::find(addresses_after.begin(), addresses_after.end(), kBase + "/article/hello-world"),
      addresses_after.end());
}

TEST_F(FeedsTest, CharactersXmlForbidsNeverMakeTheDocumentsIllFormed) {
  // Texts the forms accept (valid UTF-8), holding the two noncharacters XML 1.0 leaves out of
  // Char and a control character; the tag's URL goes into the sitemap.
  db_.Exec(
      "UPDATE article SET title = U&'Ti\\FFFEtle\\FFFF', preview_text = U&'pre\\0007view' "
      "WHERE url = 'raii-everywhere';"
      "UPDATE tag SET url = U&'c\\FFFEpp' WHERE url = 'cpp'");
  ChangeSomethingAsTheAuthor();
  const Strings titles = FeedTitles();  // parsed strictly: fails on an ill-formed document
  // U+FFFE and U+FFFF are dropped from the title, which leaves "Title". The control character in
  // the preview text is covered by the strict parse alone.
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Title"), titles.end());
  const Strings addresses = SitemapAddresses();
  // In an address the noncharacter is kept but percent-encoded: U+FFFE is EF BF BE in UTF-8, hence
  // c%EF%BF%BEpp.
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), kBase + "/tag/c%EF%BF%BEpp"),
            addresses.end());
}

TEST_F(FeedsTest, PagesLinkTheFeedInTheirHead) {
  for (const std::string path : {"/", "/tag/cpp", "/article/raii-everywhere"}) {
    auto page = Get(port_, path);
    EXPECT_EQ(page.status, 200) << path;
    auto head_end = page.body.find("</head>");
    auto link = page.body.find(
        R"(<link rel="alternate" type="application/atom+xml" href="https://blog.example.org/feed.xml")");
    // find gives npos, the largest value, when the link is missing, so this one comparison fails
    // both for no link and for a link after the head.
    EXPECT_LT(link, head_end) << path;
  }
}

// Every address both documents hand out starts with the configured SITE_URL, and the feed's ids
// name its host; both keep the rules readers' and crawlers' programs hold them to.
TEST(FeedsSiteAddressTest, EveryLinkStartsWithTheConfiguredAddress) {
  // Pairs a setting with what is expected from it: the origin has the scheme and host in lower
  // case and no trailing slash, and the host leaves out scheme and port, so 8080 stays in the
  // origin only.
  struct Case {
    std::string setting, origin, host;
  } cases[] = {
      {"https://blog.example.ru", "https://blog.example.ru", "blog.example.ru"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", "127.0.0.1"},
      {"HTTPS://Zametki.Example.COM", "https://zametki.example.com", "zametki.example.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    support::pg::ScratchDatabase db;
    int port = support::process::FreePort();
    e2e::ConfigFile config(db, port, "SITE_URL=" + c.setting + "\n");
    auto seeded = support::process::Run({BLOGCTL_PATH, "-config", config.Path(), "seed"});
    ASSERT_EQ(seeded.exit_status, 0) << seeded.err;
    auto server = e2e::StartServer(config.Path());
    ASSERT_TRUE(e2e::WaitUntilServing(*server, port)) << server->Output();

    XmlDocument feed(Get(port, "/feed.xml").body);
    ASSERT_TRUE(feed.Ok()) << feed.Errors();
    EXPECT_EQ(feeds::testing::AtomFeedViolations(feed), "");
    Strings links = feed.Values("//atom:link/@href");
    for (const char* more : {"//atom:content/@xml:base", "//atom:category/@scheme"}) {
      Strings found = feed.Values(more);
      // Without this check an expression that matched nothing would add no links, and the loop
      // over them would pass without testing these attributes.
      EXPECT_FALSE(found.empty()) << more;
      links.insert(links.end(), found.begin(), found.end());
    }
    EXPECT_EQ(feed.Values("/atom:feed/atom:id"), Strings{c.origin + "/"});
    for (const auto& link : links) EXPECT_TRUE(link.starts_with(c.origin + "/")) << link;
    for (const auto& id : feed.Values("/atom:feed/atom:entry/atom:id")) {
      EXPECT_TRUE(id.starts_with("tag:" + c.host + ",")) << id;
    }

    XmlDocument sitemap(Get(port, "/sitemap.xml").body);
    ASSERT_TRUE(sitemap.Ok()) << sitemap.Errors();
    EXPECT_EQ(sitemap.SchemaViolations(feeds::testing::SitemapSchema()), "");
    Strings locations = sitemap.Values("/sm:urlset/sm:url/sm:loc");
    EXPECT_GT(locations.size(), 3u);
    for (const auto& loc : locations) EXPECT_TRUE(loc.starts_with(c.origin + "/")) << loc;
  }
}

// A static directory of its own with a feed.xml of the operator's; the templates are the
// repository's.
TEST(FeedsStaticTest, AFileOfTheSameNameInTheStaticDirectoryWins) {
  const e2e::TemporaryDirectory directory("blog-static");
  ASSERT_FALSE(directory.Path().empty());
  const fs::path& root = directory.Path();
  fs::create_directories(root / "cmd/app");
  fs::create_directories(root / "web");
  fs::create_directories(root / "internal");
  fs::create_directory_symlink(fs::path(std::getenv("BLOG_SOURCE_DIR")) / "internal/templates",
                               root / "internal/templates");
  std::ofstream(root / "web/feed.xml") << "<feed>the operator's own</feed>";

  support::pg::ScratchDatabase db;
  int port = support::process::FreePort();
  e2e::ConfigFile config(db, port);
  support::process::Options options;
  // The static directory and the templates are found from the working directory: starting in
  // cmd/app puts web and internal/templates two levels up.
  options.cwd = (root / "cmd/app").string();
  {
    support::process::Child server({APP_PATH, "-config", config.Path()}, options);
    ASSERT_TRUE(e2e::WaitUntilServing(server, port)) << server.Output();
    EXPECT_EQ(Get(port, "/feed.xml").body, "<feed>the operator's own</feed>");
    XmlDocument sitemap(Get(port, "/sitemap.xml").body);
    EXPECT_TRUE(sitemap.Ok()) << "the other document is still the server's";
  }
}

}  // namespace
