#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/services/handler/feeds/documents.h"
#include "internal/services/handler/feeds/testing/xml_document.h"
#include "internal/services/handler/feeds/xml_text.h"

namespace {

using feeds::testing::XmlDocument;
using Strings = std::vector<std::string>;

timeutil::ZonedTime At(int year, unsigned month, unsigned day, int hours_east = 0) {
  timeutil::ZonedTime time = timeutil::MidnightUtc(year, month, day);
  time.offset = std::chrono::hours(hours_east);
  return time;
}

models::ArticlePreview Article(std::string url, std::string title, timeutil::ZonedTime when,
                               std::optional<std::string> preview) {
  models::ArticlePreview article;
  article.URL = std::move(url);
  article.Title = std::move(title);
  article.PublishTime = when;
  if (preview) article.PreviewText = {*preview, true};
  return article;
}

TEST(FeedPieces, SlugsBecomeOnePathSegment) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"raii-everywhere", "raii-everywhere"},
      {"a.b_c~d", "a.b_c~d"},
      {"two words/and?more#x", "two%20words%2Fand%3Fmore%23x"},
      {"пул", "%D0%BF%D1%83%D0%BB"},
  };
  for (const auto& c : cases) EXPECT_EQ(feeds::PathSegment(c.in), c.out) << c.in;
}

TEST(FeedPieces, DatesInTheirOwnZone) {
  auto late = At(2024, 3, 1);
  late.instant += std::chrono::hours(23) + std::chrono::minutes(5) + std::chrono::seconds(9);
  auto india = late;
  india.offset = std::chrono::minutes(330);
  auto west = late;
  west.offset = -std::chrono::hours(5);
  struct Case {
    timeutil::ZonedTime time;
    std::string text;
  } cases[] = {
      {At(2024, 3, 1), "2024-03-01T00:00:00Z"},
      {late, "2024-03-01T23:05:09Z"},
      {india, "2024-03-02T04:35:09+05:30"},
      {west, "2024-03-01T18:05:09-05:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(feeds::Rfc3339(c.time), c.text);
}

const std::vector<models::ArticlePreview> kArticles = {
    Article("newest", "Шаблоны & <C++>", At(2024, 5, 2, 3), "Про <шаблоны> & концепты"),
    Article("two words", "Bell\x07 in title", At(2024, 4, 1), std::nullopt),
    Article("oldest", "Старое", At(2023, 1, 9), ""),
};

TEST(AtomFeed, IsWellFormedAtomWithOneEntryPerArticleInOrder) {
  std::string text = feeds::AtomFeed("https://blog.test", "Блог & заметки", kArticles);
  XmlDocument doc(text);
  ASSERT_TRUE(doc.Ok()) << doc.Errors() << text;

  EXPECT_EQ(doc.Values("/atom:feed/atom:title"), Strings{"Блог & заметки"});
  EXPECT_EQ(doc.Values("/atom:feed/atom:id"), Strings{"https://blog.test/"});
  EXPECT_EQ(doc.Values("/atom:feed/atom:updated"), Strings{"2024-05-02T03:00:00+03:00"});
  EXPECT_EQ(doc.Values("/atom:feed/atom:link[@rel='self']/@href"),
            Strings{"https://blog.test/feed.xml"});
  EXPECT_EQ(doc.Values("/atom:feed/atom:author/atom:name").size(), 1u);

  EXPECT_EQ(doc.Values("/atom:feed/atom:entry/atom:title"),
            (Strings{"Шаблоны & <C++>", "Bell in title", "Старое"}));
  Strings links = {"https://blog.test/article/newest", "https://blog.test/article/two%20words",
                   "https://blog.test/article/oldest"};
  EXPECT_EQ(doc.Values("/atom:feed/atom:entry/atom:link[@rel='alternate']/@href"), links);
  EXPECT_EQ(doc.Values("/atom:feed/atom:entry/atom:id"), links);
  EXPECT_EQ(doc.Values("/atom:feed/atom:entry/atom:published"),
            (Strings{"2024-05-02T03:00:00+03:00", "2024-04-01T00:00:00Z", "2023-01-09T00:00:00Z"}));
  EXPECT_EQ(doc.Values("/atom:feed/atom:entry/atom:updated").size(), 3u);
  // A missing or empty preview gives no summary rather than an empty one.
  EXPECT_EQ(doc.Values("/atom:feed/atom:entry/atom:summary"), Strings{"Про <шаблоны> & концепты"});
  EXPECT_EQ(doc.Values("/atom:feed/atom:entry[1]/atom:summary/@type"), Strings{"text"});
}

TEST(AtomFeed, WithoutArticlesIsStillAValidFeed) {
  XmlDocument doc(feeds::AtomFeed("https://blog.test", "Блог", {}));
  ASSERT_TRUE(doc.Ok()) << doc.Errors();
  EXPECT_EQ(doc.Values("/atom:feed/atom:updated"), Strings{"1970-01-01T00:00:00Z"});
  EXPECT_TRUE(doc.Values("/atom:feed/atom:entry").empty());
}

TEST(Sitemap, ListsTheMainPageTheTagsAndTheArticles) {
  std::vector<models::Tag> tags = {{1, "C++", "cpp"}, {2, "Базы & данные", "базы"}};
  std::string text = feeds::Sitemap("https://blog.test", tags, kArticles);
  XmlDocument doc(text);
  ASSERT_TRUE(doc.Ok()) << doc.Errors() << text;
  EXPECT_EQ(
      doc.Values("/sm:urlset/sm:url/sm:loc"),
      (Strings{"https://blog.test/", "https://blog.test/tag/cpp",
               "https://blog.test/tag/%D0%B1%D0%B0%D0%B7%D1%8B", "https://blog.test/article/newest",
               "https://blog.test/article/two%20words", "https://blog.test/article/oldest"}));
  EXPECT_EQ(doc.Values("/sm:urlset/sm:url/sm:lastmod").size(), 3u);

  XmlDocument empty(feeds::Sitemap("https://blog.test", {}, {}));
  ASSERT_TRUE(empty.Ok()) << empty.Errors();
  EXPECT_EQ(empty.Values("/sm:urlset/sm:url/sm:loc"), Strings{"https://blog.test/"});
}

TEST(XmlDocumentCheck, RefusesWhatIsNotWellFormed) {
  // The check itself must catch the faults the escaping prevents.
  for (const char* text : {"<a>&</a>", "<a>\x01</a>", "<a><b></a>", "<a>x</a><b/>"}) {
    EXPECT_FALSE(XmlDocument(text).Ok()) << text;
  }
}

}  // namespace
