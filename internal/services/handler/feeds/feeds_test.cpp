/*
 * Checks the feed and the sitemap by parsing the produced text and comparing what XPath selects,
 * so that escaping is tested together with content. The shared site and entries are filled with
 * markup characters, spaces, quotes and Cyrillic, and each document also goes through a schema.
 * Because those results are only as good as the checkers, further tests feed the rule check, both
 * schemas and the parser with faulty documents and expect each to be refused. The first two tests
 * cover the path and date helpers on their own.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/url_encoding.h"
#include "internal/services/handler/feeds/documents.h"
#include "internal/services/handler/feeds/testing/atom_rules.h"
#include "internal/services/handler/feeds/testing/xml_document.h"
#include "timeutil/rfc3339.h"

namespace {

using feeds::testing::XmlDocument;
using Strings = std::vector<std::string>;

// The offset changes only how the time is written, not the instant: At(2024, 5, 2, 3) is midnight
// UTC and prints as 2024-05-02T03:00:00+03:00.
timeutil::ZonedTime At(int year, unsigned month, unsigned day, int hours_east = 0) {
  timeutil::ZonedTime time = timeutil::MidnightUtc(year, month, day);
  time.offset = std::chrono::hours(hours_east);
  return time;
}

// A slash, question mark or hash in a slug must be escaped, or it would end the segment or start a
// query or fragment. Cyrillic is escaped byte by byte in UTF-8, so the three letters of the last
// case give six escapes.
TEST(FeedPieces, SlugsBecomeOnePathSegment) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"raii-everywhere", "raii-everywhere"},
      {"a.b_c~d", "a.b_c~d"},
      {"two words/and?more#x", "two%20words%2Fand%3Fmore%23x"},
      {"пул", "%D0%BF%D1%83%D0%BB"},
  };
  for (const auto& c : cases) EXPECT_EQ(http::PercentEncodeSegment(c.in), c.out) << c.in;
}

// One instant is printed in several zones, so the date must follow the zone too: 23:05:09 UTC plus
// 5:30 is 04:35:09 on the next day, while minus 5:00 gives 18:05:09 on the same day.
TEST(FeedPieces, DatesInTheirOwnZone) {
  auto late = At(2024, 3, 1);
  late.instant += std::chrono::hours(23) + std::chrono::minutes(5) + std::chrono::seconds(9);
  auto india = late;
  // An offset of 330 minutes is not a whole number of hours, which checks the minutes part of
  // "+05:30".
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
  for (const auto& c : cases) EXPECT_EQ(timeutil::Rfc3339(c.time), c.text);
}

// Builds an article row with defaults for what a test does not care about.
models::FeedEntry Entry(std::int64_t id, std::string url, std::string title,
                        timeutil::ZonedTime published, timeutil::ZonedTime updated,
                        std::optional<std::string> preview, std::string body = "<p>текст</p>",
                        std::vector<models::Tag> tags = {}) {
  models::FeedEntry entry;
  entry.ID = id;
  entry.URL = std::move(url);
  entry.Title = std::move(title);
  entry.PublishTime = published;
  entry.UpdateTime = updated;
  // Without a preview the field keeps its default; an empty string is stored as a present but
  // empty value. The feed must treat both alike, so the two have to stay distinct here.
  if (preview) entry.PreviewText = {*preview, true};
  entry.Text = std::move(body);
  entry.Tags = std::move(tags);
  return entry;
}

// The name and the description hold an ampersand and angle brackets, so a feed that failed to
// escape them would not parse or would lose text.
site::Settings TestSite() {
  return {"https://blog.test", "blog.test", "Блог & заметки", "О <C++> и базах", "c++"};
}

// Each entry carries its own edge cases. The first has markup in every text, a zone of +03:00 and
// two tags; the second has a slug with a space, a control character that XML 1.0 forbids, and no
// preview; the third has an empty preview and, though published first, the newest modification.
const std::vector<models::FeedEntry> kEntries = {
    Entry(42, "newest", "Шаблоны & <C++>", At(2024, 5, 2, 3), At(2024, 6, 1, 3),
          "Про <шаблоны> & концепты",
          "<p>Код: <code>a &amp;&amp; b</code> <img src=\"/media/x.png\"></p>",
          {{1, "C++ & <STL>", "cpp"}, {2, "Базы \"данных\"", "базы"}}),
    Entry(7, "two words", "Bell\x07 in title", At(2024, 4, 1), At(2024, 4, 1), std::nullopt),
    Entry(3, "oldest", "Старое", At(2023, 1, 9), At(2024, 7, 3), ""),
};

// Well-formedness and the rules come first, since the comparisons after them mean little on a
// broken document.
TEST(AtomFeed, KeepsTheRulesOfAtomWithOneEntryPerArticleInOrder) {
  std::string text = feeds::AtomFeed(TestSite(), "2024-02-29", kEntries);
  XmlDocument doc(text);
  ASSERT_TRUE(doc.Ok()) << doc.Errors() << text;
  EXPECT_EQ(feeds::testing::AtomFeedViolations(doc), "") << text;

  EXPECT_EQ(doc.Values("/atom:feed/@xml:lang"), Strings{"ru"});
  EXPECT_EQ(doc.Values("/atom:feed/atom:title"), Strings{"Блог & заметки"});
  EXPECT_EQ(doc.Values("/atom:feed/atom:subtitle"), Strings{"О <C++> и базах"});
  // The feed's id is the origin with a slash, unlike the entries, whose ids are tag URIs.
  EXPECT_EQ(doc.Values("/atom:feed/atom:id"), Strings{"https://blog.test/"});
  // The newest modification, not the newest publication.
  EXPECT_EQ(doc.Values("/atom:feed/atom:updated"), Strings{"2024-07-03T00:00:00Z"});
  EXPECT_EQ(doc.Values("/atom:feed/atom:link[@rel='self']/@href"),
            Strings{"https://blog.test/feed.xml"});

  // The control character is dropped from the second title, not replaced, and the rest of the text
  // stays.
  EXPECT_EQ(doc.Values("/atom:feed/atom:entry/atom:title"),
            (Strings{"Шаблоны & <C++>", "Bell in title", "Старое"}));
  // The ids use the number and the minting date passed in, not the slug or the publication date:
  // "two words" is article-7.
  EXPECT_EQ(doc.Values("/atom:feed/atom:entry/atom:id"),
            (Strings{"tag:blog.test,2024-02-29:article-42", "tag:blog.test,2024-02-29:article-7",
                     "tag:blog.test,2024-02-29:article-3"}));
  EXPECT_EQ(doc.Values("/atom:feed/atom:entry/atom:link[@rel='alternate']/@href"),
            (Strings{"https://blog.test/article/newest", "https://blog.test/article/two%20words",
                     "https://blog.test/article/oldest"}));
  EXPECT_EQ(doc.Values("/atom:feed/atom:entry/atom:published"),
            (Strings{"2024-05-02T03:00:00+03:00", "2024-04-01T00:00:00Z", "2023-01-09T00:00:00Z"}));
  EXPECT_EQ(doc.Values("/atom:feed/atom:entry/atom:updated"),
            (Strings{"2024-06-01T03:00:00+03:00", "2024-04-01T00:00:00Z", "2024-07-03T00:00:00Z"}));
  // A missing or empty preview gives no summary rather than an empty one.
  EXPECT_EQ(doc.Values("/atom:feed/atom:entry/atom:summary"), Strings{"Про <шаблоны> & концепты"});
  EXPECT_EQ(doc.Values("/atom:feed/atom:entry[1]/atom:summary/@type"), Strings{"text"});
}

// Follows the first entry's body and tags through escaping and back, then the second entry, which
// has no tags and the default body.
TEST(AtomFeed, CarriesTheWholeBodyAsHtmlAndATagAsACategory) {
  XmlDocument doc(feeds::AtomFeed(TestSite(), "2024-02-29", kEntries));
  ASSERT_TRUE(doc.Ok()) << doc.Errors();
  // XPath counts positions from 1, so this is the entry with number 42.
  const std::string first = "/atom:feed/atom:entry[1]";
  // Once unescaped by the parser, the HTML exactly as the author's page has it.
  EXPECT_EQ(doc.Values(first + "/atom:content"),
            Strings{"<p>Код: <code>a &amp;&amp; b</code> <img src=\"/media/x.png\"></p>"});
  EXPECT_EQ(doc.Values(first + "/atom:content/@type"), Strings{"html"});
  EXPECT_EQ(doc.Values(first + "/atom:content/@xml:base"),
            Strings{"https://blog.test/article/newest"});
  // The term is the tag's address part and the label its readable name, so only the label holds
  // quotes and brackets.
  EXPECT_EQ(doc.Values(first + "/atom:category/@term"), (Strings{"cpp", "базы"}));
  EXPECT_EQ(doc.Values(first + "/atom:category/@label"),
            (Strings{"C++ & <STL>", "Базы \"данных\""}));
  EXPECT_EQ(doc.Values(first + "/atom:category/@scheme"),
            (Strings{"https://blog.test/tag/", "https://blog.test/tag/"}));
  EXPECT_TRUE(doc.Values("/atom:feed/atom:entry[2]/atom:category").empty());
  EXPECT_EQ(doc.Values("/atom:feed/atom:entry[2]/atom:content"), Strings{"<p>текст</p>"});
}

// An empty list has no newest modification to take, yet the feed must still have an update time,
// so the epoch is expected.
TEST(AtomFeed, WithoutEntriesOrDescriptionIsStillAValidFeed) {
  site::Settings site = TestSite();
  site.description.clear();
  XmlDocument doc(feeds::AtomFeed(site, "2024-02-29", {}));
  ASSERT_TRUE(doc.Ok()) << doc.Errors();
  EXPECT_EQ(feeds::testing::AtomFeedViolations(doc), "");
  EXPECT_EQ(doc.Values("/atom:feed/atom:updated"), Strings{"1970-01-01T00:00:00Z"});
  EXPECT_TRUE(doc.Values("/atom:feed/atom:entry").empty());
  EXPECT_TRUE(doc.Values("/atom:feed/atom:subtitle").empty()) << "no empty subtitle";
}

// Runs the hand-written rules alone, without the schema, so that each fault must be caught by
// them. In order: no id, a second id, a date without time, an entry with neither content nor link,
// a relative id, and a category without a term.
TEST(AtomRulesCheck, CatchesTheFaultsItIsThereFor) {
  const std::string head = R"(<feed xmlns="http://www.w3.org/2005/Atom">)";
  // The author here covers the entries below, so those cases are not reported merely for lacking
  // one.
  const std::string good_top =
      "<id>https://b/</id><title>t</title><updated>2024-01-01T00:00:00Z</updated>"
      "<author><name>a</name></author>";
  for (const std::string& body : Strings{
           std::string("<title>t</title><updated>2024-01-01T00:00:00Z</updated>"),
           good_top + "<id>x</id>",
           "<id>https://b/</id><title>t</title><updated>2024-01-01</updated>",
           good_top + "<entry><id>tag:b,2024:1</id><title>t</title>"
                      "<updated>2024-01-01T00:00:00Z</updated></entry>",
           good_top + "<entry><id>relative</id><title>t</title>"
                      "<updated>2024-01-01T00:00:00Z</updated><content>x</content></entry>",
           good_top + "<entry><id>tag:b,2024:1</id><title>t</title><updated>2024-01-01T00:00:00Z"
                      "</updated><content>x</content><category label=\"no term\"/></entry>",
       }) {
    XmlDocument doc(head + body + "</feed>");
    // A malformed document would also give a violation, and the case would then pass for the wrong
    // reason.
    ASSERT_TRUE(doc.Ok()) << body;
    EXPECT_NE(feeds::testing::AtomViolations(doc), "") << body;
  }
}

// Checks the RELAX NG schema by itself, one kind of fault per case, including the order of
// elements, which the hand-written rules do not look at.
TEST(AtomSchemaCheck, RefusesWhatAtomRefuses) {
  const std::string kEntry =
      "<id>tag:b,2024:1</id><title>t</title><updated>2024-01-01T00:00:00Z</updated>";
  // The id and the update time are fixed; a case varies what follows them in the feed and what the
  // single entry holds.
  auto feed = [](const std::string& top, const std::string& entry) {
    return R"(<feed xmlns="http://www.w3.org/2005/Atom"><id>https://b/</id><updated>)"
           "2024-01-01T00:00:00Z</updated>" +
           top + "<entry>" + entry + "</entry></feed>";
  };
  const std::string kTitle = "<title>t</title>";
  struct Case {
    std::string what, document;
  } cases[] = {
      {"no feed title", feed("", kEntry)},
      {"two feed titles", feed(kTitle + kTitle, kEntry)},
      {"an unknown element", feed(kTitle + "<subtitel>x</subtitel>", kEntry)},
      {"a content type", feed(kTitle, kEntry + "<content type=\"htm\">x</content>")},
      {"a date without time", feed(kTitle, kEntry + "<published>2024-01-01</published>")},
      {"a category without term", feed(kTitle, kEntry + "<category label=\"x\"/>")},
      {"a link without href", feed(kTitle, kEntry + "<link rel=\"alternate\"/>")},
      {"an entry without id",
       feed(kTitle, "<title>t</title><updated>2024-01-01T00:00:00Z</updated>")},
      {"a feed element after an entry",
       R"(<feed xmlns="http://www.w3.org/2005/Atom"><id>https://b/</id><updated>)"
       "2024-01-01T00:00:00Z</updated><entry>" +
           kEntry + "</entry>" + kTitle + "</feed>"},
  };
  const std::string schema = feeds::testing::AtomSchema();
  for (const auto& c : cases) {
    XmlDocument doc(c.document);
    ASSERT_TRUE(doc.Ok()) << c.what << ": " << doc.Errors();
    EXPECT_NE(doc.RelaxNgViolations(schema), "") << c.what;
  }
  // Guards the loop above: a schema that fails to parse, or one that refuses everything, also
  // returns a message, and every case would pass. Only an accepted feed shows that the refusals
  // mean something.
  XmlDocument good(feed(kTitle + "<author><name>a</name></author>", kEntry));
  EXPECT_EQ(good.RelaxNgViolations(schema), "") << "the cases differ from a valid feed in one way";
}

// The newest article time stands second in the list, so taking the first article's time for the
// main page would fail.
TEST(Sitemap, ListsTheMainPageTheTagsAndTheArticlesWithTheirModificationTimes) {
  std::vector<models::Tag> tags = {{1, "C++", "cpp"}, {2, "Базы & данные", "базы&<"}};
  std::vector<models::SitemapEntry> articles = {
      {"newest", At(2024, 5, 2, 3)}, {"two words", At(2024, 8, 1)}, {"old&<'\"", At(2023, 1, 9)}};
  std::string text = feeds::Sitemap("https://blog.test", tags, articles);
  XmlDocument doc(text);
  ASSERT_TRUE(doc.Ok()) << doc.Errors() << text;
  EXPECT_EQ(doc.SchemaViolations(feeds::testing::SitemapSchema()), "") << text;
  // Six addresses in a fixed order: the main page, two tags, three articles. Markup characters in
  // slugs arrive percent-encoded.
  EXPECT_EQ(doc.Values("/sm:urlset/sm:url/sm:loc"),
            (Strings{"https://blog.test/", "https://blog.test/tag/cpp",
                     "https://blog.test/tag/%D0%B1%D0%B0%D0%B7%D1%8B%26%3C",
                     "https://blog.test/article/newest", "https://blog.test/article/two%20words",
                     "https://blog.test/article/old%26%3C%27%22"}));
  // Four times for six addresses, as the tags have none: the first belongs to the main page and
  // equals the newest article's, the rest follow the articles.
  EXPECT_EQ(doc.Values("/sm:urlset/sm:url/sm:lastmod"),
            (Strings{"2024-08-01T00:00:00Z", "2024-05-02T03:00:00+03:00", "2024-08-01T00:00:00Z",
                     "2023-01-09T00:00:00Z"}));

  // With nothing to list, the main page remains, since the schema's check is run on this document
  // too.
  XmlDocument empty(feeds::Sitemap("https://blog.test", {}, {}));
  ASSERT_TRUE(empty.Ok()) << empty.Errors();
  EXPECT_EQ(empty.SchemaViolations(feeds::testing::SitemapSchema()), "");
  EXPECT_EQ(empty.Values("/sm:urlset/sm:url/sm:loc"), Strings{"https://blog.test/"});
}

// The main page, one tag and 50005 articles make 50007 candidates, of which exactly 50000 may be
// written.
TEST(Sitemap, StopsAtTheProtocolsNumberOfAddresses) {
  std::vector<models::SitemapEntry> articles(feeds::kSitemapAddresses + 5, {"a", At(2024, 1, 1)});
  XmlDocument doc(feeds::Sitemap("https://blog.test", {{1, "T", "t"}}, articles));
  ASSERT_TRUE(doc.Ok()) << doc.Errors();
  EXPECT_EQ(doc.Values("/sm:urlset/sm:url").size(), feeds::kSitemapAddresses);
  EXPECT_EQ(doc.SchemaViolations(feeds::testing::SitemapSchema()), "");
}

// The cases are a relative address, a missing one, a time with a space for the "T", a time without
// a zone, a priority above 1 and a space inside an address. The tests above show that the same
// schema accepts good sitemaps.
TEST(SitemapSchemaCheck, RefusesWhatSearchEnginesRefuse) {
  const std::string head = R"(<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">)";
  for (const std::string body : {
           "<url><loc>/relative</loc></url>",
           "<url><lastmod>2024-01-01</lastmod></url>",
           "<url><loc>https://b/x</loc><lastmod>2024-01-01 10:00</lastmod></url>",
           "<url><loc>https://b/x</loc><lastmod>2024-01-01T10:00:00</lastmod></url>",
           "<url><loc>https://b/x</loc><priority>2</priority></url>",
           "<url><loc>https://b/a b</loc></url>",
       }) {
    XmlDocument doc(head + body + "</urlset>");
    ASSERT_TRUE(doc.Ok()) << body;
    EXPECT_NE(doc.SchemaViolations(feeds::testing::SitemapSchema()), "") << body;
  }
}

// A bare ampersand, a control character, crossed tags and a second root element must each fail the
// parse.
TEST(XmlDocumentCheck, RefusesWhatIsNotWellFormed) {
  // The check itself must catch the faults the escaping prevents.
  for (const char* text : {"<a>&</a>", "<a>\x01</a>", "<a><b></a>", "<a>x</a><b/>"}) {
    EXPECT_FALSE(XmlDocument(text).Ok()) << text;
  }
}

}  // namespace
