// The author's previews of article pages, over real sockets behind the real access gate, with the
// site's own templates and the readers' pages beside them on the same page cache.
#include "internal/services/handler/preview.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/services/handler/admin/testing/site.h"

namespace {

using admin::testing::Fields;
using admin::testing::UrlEncoded;

// The fixture holds one article in each state: 1 is active with a past date, 2 is inactive, and 3
// is active but dated 2999. The tests rely on these ids, slugs and dates. Members are constructed
// before the constructor body runs, so the database is there to take the rows.
class DraftPreviewTest : public ::testing::Test {
 protected:
  DraftPreviewTest() {
    site_.db.Exec(
        "INSERT INTO tag (id, tag, url) VALUES (1, 'Си', 'c');"
        "INSERT INTO article (id, url, publish_time, title, image, text, is_active) VALUES "
        "(1, 'published', '2024-01-02', 'Опубликованная', '/1.png', '<p>Один</p>', true), "
        "(2, 'draft', '2024-02-03', 'Черновая', NULL, '<p>Два <script>run()</script></p>', false),"
        "(3, 'planned', '2999-01-01', 'Будущая', NULL, '<p>Три</p>', true);"
        "INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1)");
  }

  admin::testing::Site site_{{.wrapAuth = nullptr, .siteTemplates = true, .publicPages = true}};
};

// Each case requests the readers' page first and the author's preview second, then checks the
// preview's headers, body, banner, neighbour links and its effect on the page cache.
TEST_F(DraftPreviewTest, ShowsAnyArticleToItsAuthorAsReadersWouldSeeItMarkedWhenNotPublished) {
  const struct Case {
    const char* name;
    int id;
    // This status and the banner are separate facts: article 3 is active, so readers get 200 in
    // spite of its date in 2999, yet its preview carries the banner.
    int readers_status;  // of "/article/<slug>"
    std::string slug;
    std::string shown;
    bool banner;
    // The published neighbours the page links to; a draft gets those of its publish date.
    const char* older;
    // A null slug means that the link must be absent. Article 2 is dated 2024-02-03, between
    // 2024-01-02 and 2999-01-01, so its neighbours are "published" and "planned". Article 1 links
    // straight to "planned", because the inactive article 2 is passed over.
    const char* newer;
  } cases[] = {
      {"published", 1, 200, "published", "<p>Один</p>", false, nullptr, "planned"},
      {"inactive", 2, 404, "draft", "<p>Два <script>run()</script></p>", true, "published",
       "planned"},
      {"dated in the future", 3, 200, "planned", "<p>Три</p>", true, "published", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto readers = site_.Send("GET", "/article/" + c.slug);
    EXPECT_EQ(readers.status, c.readers_status);
    // The readers' request can leave an error behind, as with the 404 for the draft. Taking it
    // here leaves only the preview's own errors for the check at the end of the round.
    site_.errors->Take();
    // The readers' page may have been cached under the very key that is searched below, so the
    // cache is emptied before the preview runs. The counters are read after that, which leaves the
    // preview as the only request between the two readings.
    site_.cache->FlushAll();
    const auto before = site_.cache->Lookups();

    const auto preview = site_.Get("/admin/article/preview/" + std::to_string(c.id));
    EXPECT_EQ(preview.status, 200) << preview.body;
    EXPECT_EQ(preview.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(preview.Header("Cache-Control"), "no-store");
    EXPECT_EQ(preview.Header("X-Robots-Tag"), "noindex");
    EXPECT_EQ(preview.Header("Content-Security-Policy"),
              "sandbox allow-scripts allow-popups; frame-ancestors 'none'");
    EXPECT_NE(preview.body.find(c.shown), std::string::npos) << "the body as readers get it";
    EXPECT_NE(preview.body.find("/css/style.css"), std::string::npos) << "the site's styles";
    EXPECT_NE(preview.body.find("sidebar-latest"), std::string::npos) << "the sidebar";
    // Comparing the search result with the flag checks both directions: the banner must be there
    // when expected and missing otherwise.
    EXPECT_EQ(preview.body.find("class=\"draft-banner\"") != std::string::npos, c.banner);
    for (const auto& [rel, slug] : {std::pair{"prev", c.older}, std::pair{"next", c.newer}}) {
      const std::string link = std::string("rel=\"") + rel + "\"";
      if (slug == nullptr) {
        EXPECT_EQ(preview.body.find(link), std::string::npos) << rel;
      } else {
        // The match spans both attributes, so the template has to write href directly before rel,
        // with one space between them.
        EXPECT_NE(preview.body.find("href=\"/article/" + std::string(slug) + "\" " + link),
                  std::string::npos)
            << rel;
      }
    }
    EXPECT_EQ(site_.cache->Find("article" + c.slug), nullptr) << "the preview stores nothing";
    // Hits and misses are added up because a lookup of either kind would show that the preview
    // consulted the cache.
    EXPECT_EQ(site_.cache->Lookups().hits + site_.cache->Lookups().misses,
              before.hits + before.misses)
        << "nor looks anything up";
    EXPECT_TRUE(site_.errors->Take().empty());
    site_.views->Take();
  }
}

// The unpublished article 2 is used, since its title must not reach a visitor who is not signed
// in.
TEST_F(DraftPreviewTest, OnlyTheSignedInAuthorGetsAPreviewOfAKnownArticle) {
  const auto stranger = site_.Send("GET", "/admin/article/preview/2");
  EXPECT_EQ(stranger.status, 302);
  EXPECT_EQ(stranger.Header("Location"), "/admin/login");
  EXPECT_EQ(stranger.body.find("Черновая"), std::string::npos);

  // A cookie with the right name but an invalid token is treated like no cookie at all and gets
  // the redirect.
  const auto forged = site_.Send("GET", "/admin/article/preview/2", std::nullopt,
                                 std::string(admin::testing::kCookieName) + "=forged.token.x");
  EXPECT_EQ(forged.status, 302);

  EXPECT_EQ(site_.Get("/admin/article/preview/99").status, 404);
  EXPECT_EQ(site_.Get("/admin/article/preview/abc").status, 404) << "the route takes integers";
  // The author's cookie is sent so that the request passes the access gate. Without it the answer
  // would be the gate's 302 and not the route's 405.
  EXPECT_EQ(
      site_.Send("POST", "/admin/article/preview/2", std::nullopt, site_.AuthorCookie()).status,
      405);
  EXPECT_EQ(site_.cache->Find("articledraft"), nullptr);
}

// The list tells the author which articles readers do not see as published, and sends the
// author to the preview of a draft instead of the page readers cannot open.
TEST_F(DraftPreviewTest, TheArticleListMarksDraftsAndPlannedArticles) {
  // In this list article 2 is the draft and article 3 the planned one, whose date 2999-01-01 is
  // spelled out in Russian.
  const auto list = site_.Get("/admin/");
  ASSERT_EQ(list.status, 200);
  const std::string& page = list.body;
  EXPECT_NE(page.find(R"(data-state="draft")"), std::string::npos);
  EXPECT_NE(page.find(">Черновик</span>"), std::string::npos);
  EXPECT_NE(page.find("Запланирована на 1 января 2999"), std::string::npos);
  EXPECT_NE(page.find(R"(href="/admin/article/preview/2")"), std::string::npos);
  EXPECT_EQ(page.find(R"(href="/article/draft")"), std::string::npos);
  EXPECT_NE(page.find(R"(href="/article/published")"), std::string::npos);
  EXPECT_NE(page.find(R"(href="/article/planned")"), std::string::npos)
      << "readers already see an active article whatever its date";

  const auto edit = site_.Get("/admin/article/edit/2");
  EXPECT_NE(edit.body.find(R"(href="/admin/article/preview/2")"), std::string::npos);
}

// The live preview of a text being written: the public page from the posted fields alone, with
// nothing read or stored and no script of the text running.
TEST_F(DraftPreviewTest, TheLivePreviewRendersThePostedTextAsSavingWould) {
  // Statements recorded so far, such as the fixture's own setup, are dropped here, so the check
  // after the loop sees just those made during the previews.
  site_.statements->Take();
  const auto lookups = site_.cache->Lookups();
  // The text combines a heading, a code block whose angle brackets and ampersands must come out
  // escaped, and a raw script tag that must stay in the body as written.
  const std::string text =
      "## Код\n\n```cpp\ntemplate <typename T> bool f(T a) { return a && a; }\n```\n\n"
      "<script>alert(1)</script>\n";
  const Fields fields{{"format", "markdown"},          {"text", text},
                      {"title", "Тест <b>превью</b>"}, {"image", "/img/cover.png"},
                      {"publish_time", "2024-03-05"},  {"preview_text", "Кратко"}};
  // In the whole page the title's markup is escaped and 2024-03-05 reads as "5 марта 2024". The
  // fragment has neither layout nor title. HTML input keeps its bare "&&", while the Markdown code
  // block turns it into "&amp;&amp;". The long text is 102400 bytes, and finding a run of 1000 of
  // them is enough.
  const struct Case {
    const char* name;
    std::string target;
    Fields fields;
    std::vector<std::string> shown;
    std::vector<std::string> not_shown;
  } cases[] = {
      {"the page",
       "/admin/article/preview",
       fields,
       {"/css/style.css", "Тест &lt;b&gt;превью&lt;/b&gt;", "5 марта 2024", "/img/cover.png",
        R"(<code class="language-cpp")", "&amp;&amp;", "<h2"},
       {"<typename", "<b>превью"}},
      {"the body alone",
       "/admin/article/preview?fragment=1",
       fields,
       {R"(<code class="language-cpp")", "<script>alert(1)</script>", "<h2"},
       {"<html", "/css/style.css", "Тест"}},
      {"HTML as written",
       "/admin/article/preview?fragment=1",
       {{"format", "html"}, {"text", "<p>a && b</p>"}},
       {"<p>a && b</p>"},
       {}},
      {"no fields at all", "/admin/article/preview", {}, {"/css/style.css"}, {}},
      {"a text past the short forms' 16 KiB",
       "/admin/article/preview?fragment=1",
       {{"format", "markdown"}, {"text", std::string(100 * 1024, 'x')}},
       {std::string(1000, 'x')},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = site_.Post(c.target, UrlEncoded(c.fields));
    EXPECT_EQ(response.status, 200) << response.body.substr(0, 300);
    EXPECT_EQ(response.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(response.Header("Cache-Control"), "no-store");
    EXPECT_EQ(response.Header("X-Robots-Tag"), "noindex");
    // A sandbox directive without allow-scripts makes the browser refuse to run scripts, which is
    // why the script tag may remain in the answer's body.
    EXPECT_EQ(response.Header("Content-Security-Policy"), "sandbox; frame-ancestors 'none'")
        << "no script runs";
    for (const auto& text : c.shown) {
      EXPECT_NE(response.body.find(text), std::string::npos) << text;
    }
    for (const auto& text : c.not_shown) {
      EXPECT_EQ(response.body.find(text), std::string::npos) << text;
    }
    site_.views->Take();
  }
  // This check stands after the loop and so covers all the cases together.
  EXPECT_TRUE(site_.statements->Take().empty()) << "nothing read or stored";
  EXPECT_EQ(site_.cache->Lookups().hits + site_.cache->Lookups().misses,
            lookups.hits + lookups.misses);
  EXPECT_TRUE(site_.errors->Take().empty());
}

TEST_F(DraftPreviewTest, TheLivePreviewAnswersTheAuthorOnly) {
  const auto body = UrlEncoded({{"format", "markdown"}, {"text", "*секрет*"}});
  const auto stranger = site_.Send("POST", "/admin/article/preview", body);
  EXPECT_EQ(stranger.status, 302);
  EXPECT_EQ(stranger.Header("Location"), "/admin/login");
  EXPECT_EQ(stranger.body.find("секрет"), std::string::npos);

  // A refusal must carry the no-store header as well, not just a successful preview.
  const auto unknown = site_.Post("/admin/article/preview", UrlEncoded({{"format", "rst"}}));
  EXPECT_EQ(unknown.status, 422);
  EXPECT_EQ(unknown.Header("Cache-Control"), "no-store");
  EXPECT_EQ(site_.Get("/admin/article/preview").status, 405);
  // The field alone is 5 MiB, or 5242880 bytes, and is refused for its size, whereas the 100 KiB
  // text in the test above is accepted.
  const auto huge = site_.Post("/admin/article/preview",
                               UrlEncoded({{"text", std::string(5 * 1024 * 1024, 'x')}}));
  EXPECT_EQ(huge.status, 413) << "the article forms' limit";
  site_.errors->Take();
}

}  // namespace
