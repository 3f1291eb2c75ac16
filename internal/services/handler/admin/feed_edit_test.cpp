// The feed as readers' programs see it while the author edits: the administration's real edit
// handler and the public feed on one server over one database and page cache.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/services/handler/admin/testing/site.h"
#include "internal/services/handler/feeds/testing/atom_rules.h"
#include "internal/services/handler/feeds/testing/xml_document.h"

namespace {

using admin::testing::Fields;
using admin::testing::UrlEncoded;
using feeds::testing::XmlDocument;
using Strings = std::vector<std::string>;

admin::testing::Site::Options WithPublicPages() {
  admin::testing::Site::Options options;
  options.publicPages = true;
  return options;
}

class FeedEditTest : public ::testing::Test {
 protected:
  FeedEditTest() {
    site_.db.Exec(
        "INSERT INTO tag (id, tag, url) VALUES (1, 'Си & <C++>', 'c');"
        "INSERT INTO article (id, url, publish_time, title, image, text, preview_text, "
        "is_active) VALUES (1, 'first', '2024-01-02', 'Первая', '/img/a.png', "
        "'<p>Один &amp; <b>два</b></p>', 'Кратко', true), (2, 'draft', '2024-02-03', 'Черновик', "
        "NULL, 'Два', NULL, false);"
        "INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1);"
        "UPDATE article SET updated_at = '2020-01-01 00:00:00+00';"
        "SELECT setval(pg_get_serial_sequence('article', 'id'), 10)");
  }

  // The feed, parsed strictly and held to the rules of Atom.
  std::unique_ptr<XmlDocument> Feed() {
    auto response = site_.Send("GET", "/feed.xml");
    EXPECT_EQ(response.status, 200) << response.body;
    auto doc = std::make_unique<XmlDocument>(response.body);
    EXPECT_TRUE(doc->Ok()) << doc->Errors() << response.body;
    EXPECT_EQ(feeds::testing::AtomFeedViolations(*doc), "") << response.body;
    return doc;
  }

  void Edit(const Fields& fields) {
    auto response = site_.Post("/admin/article/edit/1", UrlEncoded(fields));
    ASSERT_EQ(response.status, 302) << response.body;
  }

  admin::testing::Site site_{WithPublicPages()};
};

Fields Form(const std::string& url, const std::string& title) {
  return {{"title", title},
          {"image", "/img/a.png"},
          {"url", url},
          {"text", "<p>Один &amp; <b>два</b></p>"},
          {"preview_text", "Кратко"},
          {"publish_time", "2024-01-02"},
          {"is_active", "on"},
          {"tag", "1"}};
}

TEST_F(FeedEditTest, AnEntryKeepsItsIdAcrossASlugEditWhileItsUpdateTimeMoves) {
  auto before = Feed();
  const Strings ids = before->Values("/atom:feed/atom:entry/atom:id");
  ASSERT_EQ(ids.size(), 1u) << "the draft is not in the feed";
  EXPECT_TRUE(ids[0].starts_with("tag:blog.example.org,")) << ids[0];
  EXPECT_TRUE(ids[0].ends_with(":article-1")) << ids[0];
  EXPECT_EQ(before->Values("/atom:feed/atom:entry/atom:updated"), Strings{"2020-01-01T00:00:00Z"});
  EXPECT_EQ(before->Values("/atom:feed/atom:updated"), Strings{"2020-01-01T00:00:00Z"});

  Edit(Form("renamed", "Первая, исправленная"));
  auto after = Feed();
  EXPECT_EQ(after->Values("/atom:feed/atom:entry/atom:id"), ids);
  EXPECT_EQ(after->Values("/atom:feed/atom:entry/atom:title"), Strings{"Первая, исправленная"});
  EXPECT_EQ(after->Values("/atom:feed/atom:entry/atom:link/@href"),
            Strings{"https://blog.example.org/article/renamed"});
  const Strings updated = after->Values("/atom:feed/atom:entry/atom:updated");
  ASSERT_EQ(updated.size(), 1u);
  EXPECT_GT(updated[0], "2026") << "the edit's moment, not the stored one";
  EXPECT_EQ(after->Values("/atom:feed/atom:updated"), updated);
  EXPECT_EQ(after->Values("/atom:feed/atom:entry/atom:published"),
            before->Values("/atom:feed/atom:entry/atom:published"));

  // Saving the form again untouched changes nothing a reader sees: the time stays.
  site_.db.Exec("UPDATE article SET updated_at = '2020-01-01 00:00:00+00'");
  Edit(Form("renamed", "Первая, исправленная"));
  EXPECT_EQ(Feed()->Values("/atom:feed/atom:entry/atom:updated"), Strings{"2020-01-01T00:00:00Z"});

  // Dropping the tag is an edit of the entry too: its category goes, its time moves again.
  Fields untagged = Form("renamed", "Первая, исправленная");
  untagged.pop_back();
  Edit(untagged);
  auto dropped = Feed();
  EXPECT_TRUE(dropped->Values("/atom:feed/atom:entry/atom:category").empty());
  EXPECT_GT(dropped->Values("/atom:feed/atom:entry/atom:updated").at(0), "2026");
}

TEST_F(FeedEditTest, EntriesCarryTheBodyAndTheTagsEscapedAndStopAtFifty) {
  auto doc = Feed();
  EXPECT_EQ(doc->Values("/atom:feed/@xml:lang"), Strings{"ru"});
  EXPECT_EQ(doc->Values("/atom:feed/atom:entry/atom:content"),
            Strings{"<p>Один &amp; <b>два</b></p>"});
  EXPECT_EQ(doc->Values("/atom:feed/atom:entry/atom:category/@label"), Strings{"Си & <C++>"});
  EXPECT_EQ(doc->Values("/atom:feed/atom:entry/atom:category/@term"), Strings{"c"});

  // 60 more, all newer than the first: the feed holds the newest 50 of them, newest first.
  site_.db.Exec(
      "INSERT INTO article (url, publish_time, title, text, is_active) SELECT 'n' || i, "
      "timestamp '2025-01-01' + i * interval '1 day', 'N' || i, 'b', true "
      "FROM generate_series(1, 60) AS i");
  Edit(Form("first", "Первая"));  // any administrative change empties the page cache
  site_.statements->Take();
  doc = Feed();
  // Tags come with their articles, not one statement per entry; a second fetch is the cache's.
  EXPECT_EQ(site_.statements->Take().size(), 2u);
  Feed();
  EXPECT_TRUE(site_.statements->Take().empty());
  const Strings titles = doc->Values("/atom:feed/atom:entry/atom:title");
  ASSERT_EQ(titles.size(), 50u);
  EXPECT_EQ(titles.front(), "N60");
  EXPECT_EQ(titles.back(), "N11");
}

}  // namespace
