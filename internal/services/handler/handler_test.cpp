// The three public pages over real sockets, reading a real database through the real
// repositories; the views record what they were asked to render, so every key of the page data
// is checked exactly.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "http/app.h"
#include "http/error.h"
#include "http/testing/raw_client.h"
#include "http/views.h"
#include "internal/repositories/article.h"
#include "internal/repositories/tag.h"
#include "internal/server/server.h"
#include "internal/server/site.h"
#include "internal/services/cache/cache.h"
#include "sql/errors.h"
#include "sql/testing/scratch_pool.h"
#include "sql/testing/statement_log.h"
#include "support/postgres.h"
#include "tmpl/value.h"

// Readable failure messages: keys, record fields and texts instead of bytes.
namespace tmpl {

// GoogleTest finds this overload by argument-dependent lookup, which is why it lives in namespace
// tmpl. Lists and records recurse into their items, so a nested page value prints in full; a kind
// without a case here prints as its number.
void PrintTo(const Value& value, std::ostream* out) {
  switch (value.kind()) {
    case Kind::kInt:
      *out << value.AsInt();
      return;
    case Kind::kBool:
      *out << (value.AsBool() ? "true" : "false");
      return;
    case Kind::kText:
    case Kind::kSafeHtml:
      *out << '"' << value.AsText() << '"';
      return;
    case Kind::kList:
      *out << '[';
      for (const auto& item : value.AsList()) {
        PrintTo(item, out);
        *out << ' ';
      }
      *out << ']';
      return;
    case Kind::kRecord:
      *out << '{';
      for (const auto& [name, field] : value.AsRecord().Fields()) {
        *out << name << ':';
        PrintTo(field, out);
        *out << ' ';
      }
      *out << '}';
      return;
    default:
      *out << "<kind " << static_cast<int>(value.kind()) << '>';
  }
}

// One line per key, so a failed comparison of two page data maps can be read key by key.
void PrintTo(const ViewData& data, std::ostream* out) {
  for (const auto& [key, value] : data.AsMap()) {
    *out << "\n  " << key.AsText() << " = ";
    PrintTo(value, out);
  }
}

}  // namespace tmpl

namespace {

using models::NullableText;

// The name, layout and data are copies and stay readable after the page is done. The address is
// only compared, never followed, because the object behind it may be gone once the cache is
// emptied.
struct Rendering {
  std::string name;
  std::string layout;
  tmpl::ViewData data;
  const tmpl::ViewData* address;  // which object was rendered, to tell a cache hit
};

// Render runs while the server answers a request and the test calls Take and FailOn from its own
// thread, so the mutex guards both the list and the failing name. Render is const in the
// interface, hence the mutable members.
class RecordingViews final : public http::Views {
 public:
  errors::Result<std::string> Render(std::string_view name, const tmpl::ViewData& data,
                                     std::string_view layout) const override {
    std::lock_guard lock(mu_);
    // Recorded before the failure check, so a rendering that fails still shows up in the next
    // Take.
    renderings_.push_back({std::string(name), std::string(layout), data, &data});
    if (name == failing_) return errors::Fail("render: template " + failing_ + " does not exist");
    // The body names the template: "index" answers "<index>", which lets a test tell from the
    // response alone which page was rendered.
    return "<" + std::string(name) + ">";
  }

  // Hands over the recordings and leaves the list empty, so each call returns just what was
  // rendered since the previous one.
  std::vector<Rendering> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(renderings_, {});
  }
  // Makes renderings of this template fail until another name is set; one name is held at a time.
  void FailOn(std::string name) {
    std::lock_guard lock(mu_);
    failing_ = std::move(name);
  }

 private:
  mutable std::mutex mu_;
  mutable std::vector<Rendering> renderings_;
  std::string failing_;
};

// The flag marks the text as present. A default NullableText{} is what the tests use for a NULL
// column.
NullableText Given(std::string text) { return NullableText{std::move(text), true}; }

// An article published at midnight UTC of the given day of March 2024, every text filled in.
models::Article MakeArticle(const std::string& url, bool active, unsigned day) {
  // The ID is not set here; Seed fills it in from the database. The url goes into each text, so a
  // mix-up between two articles shows in the comparison.
  models::Article a;
  a.URL = url;
  a.Title = "Статья " + url;
  // The day is what orders the articles: the pages list them newest first, so a test picks the
  // order by picking days.
  a.PublishTime = timeutil::MidnightUtc(2024, 3, day);
  a.Text = "<p>Текст " + url + "</p>";
  a.PreviewText = Given("Превью " + url);
  a.IsActive = active;
  a.Image = Given("/img/" + url + ".png");
  a.MetaKeywords = Given("ключи " + url);
  a.MetaDescription = Given("описание " + url);
  return a;
}

// The date as the pages print it, without a leading zero: day 5 gives "5 марта 2024". The month
// and year are fixed text, so this fits only articles dated March 2024.
std::string MarchDate(const models::Article& a) {
  return std::to_string(a.PublishTime.Local().day) + " марта 2024";
}

// The record a page should hold for one article in a list. A NULL preview text or image is
// expected as an empty text, not as a missing field.
tmpl::Value PreviewValue(const models::Article& a) {
  return tmpl::Record{{"ID", a.ID},
                      {"URL", a.URL},
                      {"Title", a.Title},
                      {"PublishTime", MarchDate(a)},
                      {"PreviewText", a.PreviewText.Text},
                      {"Image", a.Image.Text}};
}

// Keeps the given order, so comparing with the result checks the order of the page's list as well
// as its content.
tmpl::Value Previews(const std::vector<models::Article>& articles) {
  tmpl::List list;
  for (const auto& a : articles) list.push_back(PreviewValue(a));
  return tmpl::Value(std::move(list));
}

// One running site on a fresh database: the repositories and the page cache the route table
// would hand over, and the public routes as the server registers them.
class PublicSite {
 public:
  // The public members have initialisers and are built before this body runs, so the pool,
  // repositories, cache and views already exist when they are handed to the routes.
  PublicSite() {
    http::Settings settings;
    settings.views = views;
    // Stands in for the central error handler: keeps the error and answers with its status.
    settings.error_handler = [this](http::Context& ctx, const errors::Error& error) {
      {
        // The handler runs on the server's side while the test reads the list through TakeErrors,
        // so both take the mutex. The inner block releases it before the answer is written.
        std::lock_guard lock(mu_);
        errors_.push_back(error);
      }
      // An error that carries an HTTP status keeps it, as the 404 of an unknown slug does; one
      // without, such as a database error, becomes 500.
      ctx.SetStatus(http::StatusOf(error).value_or(500));
      // The error text becomes the body, which the rendering failure test compares.
      ctx.SendText(error.Text());
      return errors::Status();
    };
    http::App app(std::move(settings));
    server::PublicPages pages;
    pages.cache = cache;
    pages.articles = articles;
    pages.tags = tags;
    // The feeds read from the same article repository as the pages.
    pages.feeds = articles;
    server::AddPublicRoutes(app, pages);
    // Port 0 lets the system pick a free port, so sites running at the same time do not collide;
    // Get asks the server which one it got.
    auto started = app.Start("127.0.0.1:0");
    if (!started) ADD_FAILURE() << started.error().Text();
    server_ = std::move(started.value());
  }

  // The path goes into the request line byte for byte, with no encoding, so tests can send raw
  // UTF-8, broken bytes or "%70" and know what arrives. Without a response the test is marked
  // failed and an empty Response comes back, so the caller can carry on.
  http::testing::Response Get(const std::string& path) {
    auto response =
        http::testing::RoundTrip(server_->Port(), "GET " + path + " HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_TRUE(response) << "no response for " << path;
    return response.value_or(http::testing::Response{});
  }

  // Stores the article and returns it as stored, id included.
  models::Article Seed(models::Article a) {
    // This goes through the site's own pool, which the statement log watches, so tests call
    // statements.Take() after seeding to count from zero.
    auto id = articles->Add(a);
    EXPECT_TRUE(id) << id.error().Text();
    a.ID = id.value_or(0);
    return a;
  }
  // Inserts a tag and returns its generated id, which the tests need for links and for the
  // expected records.
  std::int64_t SeedTag(const std::string& name, const std::string& url) {
    return std::stoll(db.QueryValue("INSERT INTO tag (tag, url) VALUES ('" + name + "', '" + url +
                                    "') RETURNING id"));
  }
  // Attaches a tag to an article. Both rows have to be stored first, since their ids are what is
  // linked.
  void Link(std::int64_t article_id, std::int64_t tag_id) {
    db.Exec("INSERT INTO article_tag (article_id, tag_id) VALUES (" + std::to_string(article_id) +
            ", " + std::to_string(tag_id) + ")");
  }

  // Returns the errors handled since the last call and clears them, so a test can count errors per
  // request.
  std::vector<errors::Error> TakeErrors() {
    std::lock_guard lock(mu_);
    return std::exchange(errors_, {});
  }

  // Order matters: members are initialised from top to bottom, and the pool needs the database,
  // while the log and the repositories need the pool.
  support::pg::ScratchDatabase db;
  std::shared_ptr<sql::Pool> pool = sql::testing::OpenPool(db);
  sql::testing::StatementLog statements{*pool};
  std::shared_ptr<repositories::ArticleRepository> articles =
      repositories::InitArticleRepository(pool);
  std::shared_ptr<repositories::TagRepository> tags = repositories::InitTagRepository(pool);
  std::shared_ptr<cache::Service> cache = cache::Init();
  std::shared_ptr<RecordingViews> views = std::make_shared<RecordingViews>();

 private:
  std::mutex mu_;
  std::vector<errors::Error> errors_;
  // Declared last, so it is destroyed first, while the error list, the mutex, the repositories and
  // the database that its handlers use still exist.
  std::unique_ptr<http::Server> server_;
};

// Checks that exactly one page was rendered, inside the layout, from the data the cache holds
// under key, and returns that rendering.
Rendering RenderedFromCache(PublicSite& site, const std::string& name, const std::string& key) {
  // Also empties the recordings, so the check covers just the requests made since the previous
  // Take.
  auto renderings = site.views->Take();
  EXPECT_EQ(renderings.size(), 1u);
  // EXPECT_EQ does not stop the test, so the empty case has to leave before the first element is
  // read.
  if (renderings.empty()) return {};
  EXPECT_EQ(renderings[0].name, name);
  EXPECT_EQ(renderings[0].layout, "_layout");
  auto stored = site.cache->Find(key);  // not counted: the test only looks
  EXPECT_NE(stored, nullptr) << key;
  // Equal content would not be enough: the same address shows that the page was rendered from the
  // cached object itself and not from a copy or a second build.
  EXPECT_EQ(renderings[0].address, &stored->data()) << "the page must render the stored data";
  return renderings[0];
}

// Three articles cover the list's rules: "older" of day 5, "bare" of day 9 without preview text or
// image, and an unpublished draft of day 20. The page should show bare, then older, and no draft.
TEST(PublicPagesTest, MainPageReadsOnceAndServesTheCacheUntilItIsEmptied) {
  PublicSite site;
  models::Article older = site.Seed(MakeArticle("older", true, 5));
  models::Article bare = MakeArticle("bare", true, 9);
  bare.PreviewText = NullableText{};
  bare.Image = NullableText{};
  bare = site.Seed(bare);
  site.Seed(MakeArticle("draft", false, 20));
  // Drops the statements logged while seeding, so the counts below belong to the requests.
  site.statements.Take();

  const tmpl::ViewData want{
      {"headTitle", site::kTitle},
      {"headDescription", "список статей"},
      {"headKeywords", site::kDefaultKeywords},
      {"pageTitle", "Список статей"},
      {"articles", Previews({bare, older})},
      {"mainPage", true},
      {"canonical", "https://" + std::string(site::kDomain) + "/"},
  };
  for (int request = 1; request <= 2; ++request) {
    SCOPED_TRACE("request " + std::to_string(request));
    auto response = site.Get("/");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "<index>");
    EXPECT_EQ(response.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(RenderedFromCache(site, "index", "all-preview-articles").data, want);
    // The first request costs one query; the second is answered from memory with none.
    EXPECT_EQ(site.statements.Take().size(), request == 1 ? 1u : 0u);
  }
  // One lookup counted per request, though the miss was looked up on two threads.
  EXPECT_EQ(site.cache->Lookups().misses, 1u);
  EXPECT_EQ(site.cache->Lookups().hits, 1u);

  // New rows stay unseen until an administrative change empties the cache.
  models::Article newest = site.Seed(MakeArticle("newest", true, 30));
  site.statements.Take();
  site.Get("/");
  // Still the old expectation: the row added above is in the database but not in the cached data.
  EXPECT_EQ(site.views->Take().at(0).data, want);
  EXPECT_TRUE(site.statements.Take().empty());

  site.cache->FlushAll();
  site.Get("/");
  // After the flush the page is built again, and the article of day 30 comes first.
  EXPECT_EQ(site.views->Take().at(0).data.Get("articles"), Previews({newest, bare, older}));
  EXPECT_EQ(site.statements.Take().size(), 1u);
}

// The draft is linked to two tags: beside published articles under one, and alone under the other,
// whose page must then come out empty rather than not found. The third tag has no links and tests
// escaping in the heading.
TEST(PublicPagesTest, TagPageNamesTheTagAndListsItsPublishedArticles) {
  PublicSite site;
  std::int64_t algorithms = site.SeedTag("Алгоритмы", "algoritmy");
  std::int64_t empty = site.SeedTag("Пустой", "pustoy");
  site.SeedTag("vector<int> & \"co\"", "markup");
  models::Article first = site.Seed(MakeArticle("first", true, 3));
  models::Article second = site.Seed(MakeArticle("second", true, 8));
  models::Article draft = site.Seed(MakeArticle("draft", false, 12));
  site.Seed(MakeArticle("untagged", true, 15));
  site.Link(first.ID, algorithms);
  site.Link(second.ID, algorithms);
  site.Link(draft.ID, algorithms);
  site.Link(draft.ID, empty);
  site.statements.Take();

  struct Case {
    const char* slug;
    const char* name;
    std::vector<models::Article> articles;
    // The heading is markup: the name goes into it HTML-escaped.
    const char* heading;
  } cases[] = {
      {"algoritmy", "Алгоритмы", {second, first}, "Тег<br>Алгоритмы"},
      // A tag whose articles are all unpublished is a page like any other, cached too.
      {"pustoy", "Пустой", {}, "Тег<br>Пустой"},
      {"markup", "vector<int> & \"co\"", {}, "Тег<br>vector&lt;int&gt; &amp; &#34;co&#34;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slug);
    const std::string name = c.name;
    // The name appears unescaped in the description and keywords and escaped in the heading, so
    // the two forms are compared separately.
    const tmpl::ViewData want{
        {"headTitle", site::kTitle},
        {"headDescription", "статьи с тегом " + name},
        {"headKeywords", "программирование, статьи, блог, " + name},
        {"pageTitle", std::string(c.heading)},
        {"articles", Previews(c.articles)},
        {"canonical", "https://" + std::string(site::kDomain) + "/tag/" + c.slug},
    };
    for (int request = 1; request <= 2; ++request) {
      SCOPED_TRACE("request " + std::to_string(request));
      auto response = site.Get(std::string("/tag/") + c.slug);
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.body, "<tag>");
      EXPECT_EQ(RenderedFromCache(site, "tag", std::string("tag") + c.slug).data, want);
      auto sent = site.statements.Take();
      if (request == 1) {
        // ASSERT leaves the test here if the count is wrong, so the next line never indexes a
        // missing statement. The first of the two statements takes the slug as its single
        // parameter.
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].params, sql::Params{c.slug});
      } else {
        EXPECT_TRUE(sent.empty());
      }
    }
  }
}

// With ten published the list is a10 down to a2 and then "shown", so the sidebar is a10, a9, a8
// and the next article is a2. With two published it is a2 and "shown", which both fit in the
// sidebar, and the next article is a2 again.
TEST(PublicPagesTest, ArticlePageShowsTheArticleTheNewestThreeAndTheTagsInUse) {
  struct Case {
    const char* name;
    unsigned published;  // active articles, the one shown included
    bool null_meta;
  } cases[] = {
      {"ten published, meta texts given", 10, false},
      // The sidebar may hold the article shown.
      {"two published, meta texts NULL", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new site per case, because both cases use the same slugs and the same cache key.
    PublicSite site;
    models::Article shown = MakeArticle("shown", true, 1);
    if (c.null_meta) {
      shown.MetaKeywords = NullableText{};
      shown.MetaDescription = NullableText{};
    }
    shown = site.Seed(shown);
    std::vector<models::Article> newest_first = {shown};
    for (unsigned day = 2; day <= c.published; ++day) {
      // Days rise from 2, so inserting each article at the front keeps the list newest first, with
      // "shown" of day 1 at the end.
      newest_first.insert(newest_first.begin(),
                          site.Seed(MakeArticle("a" + std::to_string(day), true, day)));
    }
    // Newer than the other articles, so it would lead the sidebar if drafts were not filtered out.
    // Its tag must stay out of sidebarTags too, as must the tag with no articles.
    models::Article draft = site.Seed(MakeArticle("draft", false, 28));
    std::int64_t used = site.SeedTag("Алгоритмы", "algoritmy");
    std::int64_t only_draft = site.SeedTag("Черновики", "chernoviki");
    site.SeedTag("Без статей", "bez-statey");
    site.Link(shown.ID, used);
    site.Link(draft.ID, only_draft);
    site.statements.Take();

    std::vector<models::Article> sidebar = newest_first;
    // Only shortens: resizing the two-article list up to 3 would add an empty article to the
    // expectation.
    if (sidebar.size() > 3) sidebar.resize(3);
    const tmpl::ViewData want{
        {"headTitle", site::kTitle},
        {"headDescription", c.null_meta ? "" : "описание shown"},
        {"headKeywords", c.null_meta ? "" : "ключи shown"},
        {"pageTitle", "Статья<br>Статья shown"},
        {"canonical", "https://" + std::string(site::kDomain) + "/article/shown"},
        {"publishedTime", "2024-03-01T00:00:00Z"},
        {"article", tmpl::Record{{"ID", shown.ID},
                                 {"URL", "shown"},
                                 {"Title", "Статья shown"},
                                 {"PublishTime", "1 марта 2024"},
                                 {"Text", "<p>Текст shown</p>"},
                                 {"Image", "/img/shown.png"},
                                 {"MetaKeywords", c.null_meta ? "" : "ключи shown"},
                                 {"MetaDescription", c.null_meta ? "" : "описание shown"}}},
        {"sidebarArticles", Previews(sidebar)},
        {"sidebarTags",
         tmpl::List{tmpl::Record{{"ID", used}, {"URL", "algoritmy"}, {"Tag", "Алгоритмы"}}}},
        {"articleTags",
         tmpl::List{tmpl::Record{{"ID", used}, {"URL", "algoritmy"}, {"Tag", "Алгоритмы"}}}},
        // The oldest article: a newer one only.
        {"nextArticle", PreviewValue(newest_first[newest_first.size() - 2])},
        {"readingMinutes", std::int64_t{1}},
        {"readingTime", "1 минута"},
    };
    for (int request = 1; request <= 2; ++request) {
      SCOPED_TRACE("request " + std::to_string(request));
      auto response = site.Get("/article/shown");
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.body, "<article>");
      EXPECT_EQ(RenderedFromCache(site, "article", "articleshown").data, want);
      // Building the page takes four statements; the repeat takes none.
      EXPECT_EQ(site.statements.Take().size(), request == 1 ? 4u : 0u);
    }

    // An edit in the administration area writes the row and empties the cache.
    shown.Title = "Новый заголовок";
    // The repository writes the row without touching the page cache, so the flush after it is what
    // makes the new title visible.
    ASSERT_TRUE(site.articles->Update(shown));
    site.cache->FlushAll();
    site.Get("/article/shown");
    EXPECT_EQ(site.views->Take().at(0).data.Get("pageTitle"), "Статья<br>Новый заголовок");
  }
}

// What a reader needs to go on from an article: the published articles just older and just
// newer (drafts are skipped), the article's own tags by name and how long it takes to read.
TEST(PublicPagesTest, ArticlePageLinksItsNeighboursAndShowsItsTagsAndReadingTime) {
  PublicSite site;
  models::Article oldest = site.Seed(MakeArticle("oldest", true, 2));
  models::Article middle = MakeArticle("middle", true, 10);
  middle.Text = "<p>";
  // Builds a text of exactly 400 words for the reading time checked below.
  for (int i = 0; i < 400; ++i) middle.Text += "слово ";
  middle.Text += "</p>";
  middle = site.Seed(middle);
  site.Seed(MakeArticle("draft-between", false, 15));
  models::Article newest = site.Seed(MakeArticle("newest", true, 20));
  // "Язык" is stored and linked before "Алгоритмы" but expected after it, so a page listing tags
  // in insertion order would fail.
  std::int64_t zeta = site.SeedTag("Язык", "yazyk");
  std::int64_t alpha = site.SeedTag("Алгоритмы", "algoritmy");
  site.Link(middle.ID, zeta);
  site.Link(middle.ID, alpha);

  struct Case {
    const models::Article* shown;
    const models::Article* previous;  // older
    const models::Article* next;      // newer
  } cases[] = {
      {&oldest, nullptr, &middle}, {&middle, &oldest, &newest}, {&newest, &middle, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown->URL);
    site.Get("/article/" + c.shown->URL);
    const tmpl::ViewData data = site.views->Take().at(0).data;
    // Checks both directions for each article. At either end of the list the key has to be absent,
    // not present with an empty value, so Contains is asked instead of Get.
    for (const auto& [key, want] :
         {std::pair{"previousArticle", c.previous}, std::pair{"nextArticle", c.next}}) {
      if (want == nullptr) {
        EXPECT_FALSE(data.Contains(key)) << key;
      } else {
        EXPECT_EQ(data.Get(key), PreviewValue(*want)) << key;
      }
    }
  }
  site.Get("/article/middle");
  const tmpl::ViewData middle_page = site.views->Take().at(0).data;
  EXPECT_EQ(middle_page.Get("articleTags"),
            tmpl::Value(
                tmpl::List{tmpl::Record{{"ID", alpha}, {"URL", "algoritmy"}, {"Tag", "Алгоритмы"}},
                           tmpl::Record{{"ID", zeta}, {"URL", "yazyk"}, {"Tag", "Язык"}}}));
  EXPECT_EQ(middle_page.Get("readingMinutes"), tmpl::Value(std::int64_t{3}));  // 400 words
  EXPECT_EQ(middle_page.Get("readingTime"), tmpl::Value("3 минуты"));

  // Publishing a newer article changes the newest page's neighbour once the administration's
  // change has emptied the cache.
  models::Article latest = site.Seed(MakeArticle("latest", true, 25));
  site.Get("/article/newest");
  EXPECT_FALSE(site.views->Take().at(0).data.Contains("nextArticle")) << "served from the cache";
  site.cache->FlushAll();
  site.Get("/article/newest");
  EXPECT_EQ(site.views->Take().at(0).data.Get("nextArticle"), PreviewValue(latest));
}

// Only "published" is a visible article. "/article/%70ublished" would become "published" if the
// slug were decoded, and "/article/Published" if it were lower-cased; either would then answer 200
// instead of the expected 404.
TEST(PublicPagesTest, UnknownAndUnpublishedSlugsAreNotFoundAndNeverCached) {
  PublicSite site;
  site.Seed(MakeArticle("chernovik", false, 4));
  site.Seed(MakeArticle("published", true, 5));
  site.statements.Take();

  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"/tag/net-takogo", "tagnet-takogo"},
      {"/article/net-takoy", "articlenet-takoy"},
      {"/article/chernovik", "articlechernovik"},
      // The slug goes to the database exactly as sent: not decoded, not lower-cased.
      {"/article/Published", "articlePublished"},
      {"/article/%70ublished", "article%70ublished"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    for (int request = 1; request <= 2; ++request) {
      SCOPED_TRACE("request " + std::to_string(request));
      EXPECT_EQ(site.Get(c.path).status, 404);
      auto errors = site.TakeErrors();
      // Exactly one error per request, and ASSERT so that errors[0] exists when it is read.
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(http::StatusOf(errors[0]), 404);
      // Every request asks the database again: nothing was kept.
      EXPECT_EQ(site.statements.Take().size(), 1u);
      EXPECT_EQ(site.cache->Get(c.key), nullptr);
      // The page's own template must not run for a missing slug; the answer comes from the error
      // handler.
      EXPECT_TRUE(site.views->Take().empty());
    }
  }
}

// The tag and the article have Cyrillic slugs that really exist, so the first two cases show that
// non-ASCII text as such is accepted. The rest must be refused with no statement sent.
TEST(PublicPagesTest, SlugsThatAreNotUtf8AreNotFoundWithoutAQuery) {
  PublicSite site;
  std::int64_t tag = site.SeedTag("Алгоритмы", "алгоритмы");
  models::Article article = site.Seed(MakeArticle("статья", true, 6));
  site.Link(article.ID, tag);
  site.statements.Take();

  struct Case {
    std::string path;
    int status;
    std::size_t statements;
  } cases[] = {
      // Slugs in UTF-8 sent as raw bytes reach the database like any other.
      {"/tag/алгоритмы", 200, 2},
      {"/article/статья", 200, 4},
      // Bytes the database could only refuse with an encoding error.
      {"/tag/\xff", 404, 0},
      {"/tag/algo\xd0", 404, 0},          // cut short
      {"/article/\xc0\xaf", 404, 0},      // overlong
      {"/article/\xed\xa0\x80", 404, 0},  // a surrogate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(site.Get(c.path).status, c.status);
    // The counts match the other tests: two statements build a tag page, four an article page, and
    // a refused slug costs none.
    EXPECT_EQ(site.statements.Take().size(), c.statements);
    site.TakeErrors();
    site.views->Take();
  }
}

// Each case drops a table the page needs, then calls the repository directly to learn the error to
// expect. Dropping article_tag leaves the tag itself readable, so that case fails at the page's
// list of articles and not at the tag lookup.
TEST(PublicPagesTest, DatabaseFailureIsPassedOnUnchangedAndNothingIsCached) {
  struct Case {
    const char* page;
    const char* path;
    const char* key;
    const char* breakage;
    // The error the failing repository call gives on its own.
    std::function<errors::Error(PublicSite&, std::int64_t tag_id)> expected;
  } cases[] = {
      {"main page", "/", "all-preview-articles", "DROP TABLE article CASCADE",
       [](PublicSite& site, std::int64_t) { return site.articles->GetAllPreview().error(); }},
      {"tag page", "/tag/algoritmy", "tagalgoritmy", "DROP TABLE article_tag",
       [](PublicSite& site, std::int64_t tag_id) {
         return site.articles->GetPreviewByTagID(tag_id).error();
       }},
      {"article page", "/article/a", "articlea", "DROP TABLE tag CASCADE",
       [](PublicSite& site, std::int64_t) { return site.tags->GetAllUsed().error(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    PublicSite site;
    models::Article article = site.Seed(MakeArticle("a", true, 2));
    std::int64_t tag = site.SeedTag("Алгоритмы", "algoritmy");
    site.Link(article.ID, tag);
    // Has to follow the seeding, which needs the tables still in place.
    site.db.Exec(c.breakage);
    const errors::Error want = c.expected(site, tag);
    // Makes sure the expected error really is the missing table, so the comparison below cannot
    // pass on some unrelated failure.
    ASSERT_EQ(sql::SqlStateOf(want), "42P01") << want.Text();  // undefined table
    // The direct repository call above was logged too, so it is dropped before the requests are
    // checked.
    site.statements.Take();

    // The second request shows that a failure is not remembered: it reaches the database and gets
    // the same error again.
    for (int request = 1; request <= 2; ++request) {
      SCOPED_TRACE("request " + std::to_string(request));
      auto response = site.Get(c.path);
      EXPECT_EQ(response.status, 500);
      EXPECT_EQ(site.TakeErrors(), std::vector{want});
      EXPECT_EQ(site.cache->Get(c.key), nullptr);
      EXPECT_TRUE(site.views->Take().empty());
      EXPECT_FALSE(site.statements.Take().empty()) << "each request tries the database again";
    }
  }
}

// The first request builds and stores the data, then fails in the template; the second must render
// that stored data without a query.
TEST(PublicPagesTest, DataIsStoredBeforeRenderingAndStaysWhenRenderingFails) {
  PublicSite site;
  site.Seed(MakeArticle("a", true, 2));
  site.views->FailOn("index");
  auto failed = site.Get("/");
  // The rendering error has no HTTP status of its own, so the error handler answers 500 with the
  // error's text as the body.
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "render: template index does not exist");
  ASSERT_NE(site.cache->Get("all-preview-articles"), nullptr);
  // The failed rendering was recorded as well; left in place, it would make RenderedFromCache
  // count two instead of one.
  site.views->Take();
  site.statements.Take();

  // Lifts the failure, so the same template now renders.
  site.views->FailOn("");
  EXPECT_EQ(site.Get("/").status, 200);
  RenderedFromCache(site, "index", "all-preview-articles");
  EXPECT_TRUE(site.statements.Take().empty());
}

}  // namespace
