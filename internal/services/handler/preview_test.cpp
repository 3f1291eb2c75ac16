// The author's previews of article pages, over real sockets behind the real access gate, with the
// site's own templates and the readers' pages beside them on the same page cache.
#include "internal/services/handler/preview.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/services/handler/admin/testing/site.h"

namespace {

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

TEST_F(DraftPreviewTest, ShowsAnyArticleToItsAuthorAsReadersWouldSeeItMarkedWhenNotPublished) {
  const struct Case {
    const char* name;
    int id;
    int readers_status;  // of "/article/<slug>"
    std::string slug;
    std::string shown;
    bool banner;
  } cases[] = {
      {"published", 1, 200, "published", "<p>Один</p>", false},
      {"inactive", 2, 404, "draft", "<p>Два <script>run()</script></p>", true},
      {"dated in the future", 3, 200, "planned", "<p>Три</p>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto readers = site_.Send("GET", "/article/" + c.slug);
    EXPECT_EQ(readers.status, c.readers_status);
    site_.errors->Take();
    site_.cache->FlushAll();
    const auto before = site_.cache->Lookups();

    const auto preview = site_.Get("/admin/article/preview/" + std::to_string(c.id));
    EXPECT_EQ(preview.status, 200) << preview.body;
    EXPECT_EQ(preview.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(preview.Header("Cache-Control"), "no-store");
    EXPECT_EQ(preview.Header("X-Robots-Tag"), "noindex");
    EXPECT_EQ(preview.Header("Content-Security-Policy"), "sandbox allow-scripts allow-popups");
    EXPECT_NE(preview.body.find(c.shown), std::string::npos) << "the body as readers get it";
    EXPECT_NE(preview.body.find("/css/style.css"), std::string::npos) << "the site's styles";
    EXPECT_NE(preview.body.find("sidebar-latest"), std::string::npos) << "the sidebar";
    EXPECT_EQ(preview.body.find("class=\"draft-banner\"") != std::string::npos, c.banner);
    EXPECT_EQ(site_.cache->Find("article" + c.slug), nullptr) << "the preview stores nothing";
    EXPECT_EQ(site_.cache->Lookups().hits + site_.cache->Lookups().misses,
              before.hits + before.misses)
        << "nor looks anything up";
    EXPECT_TRUE(site_.errors->Take().empty());
    site_.views->Take();
  }
}

TEST_F(DraftPreviewTest, OnlyTheSignedInAuthorGetsAPreviewOfAKnownArticle) {
  const auto stranger = site_.Send("GET", "/admin/article/preview/2");
  EXPECT_EQ(stranger.status, 302);
  EXPECT_EQ(stranger.Header("Location"), "/admin/login");
  EXPECT_EQ(stranger.body.find("Черновая"), std::string::npos);

  const auto forged = site_.Send("GET", "/admin/article/preview/2", std::nullopt,
                                 std::string(admin::testing::kCookieName) + "=forged.token.x");
  EXPECT_EQ(forged.status, 302);

  EXPECT_EQ(site_.Get("/admin/article/preview/99").status, 404);
  EXPECT_EQ(site_.Get("/admin/article/preview/abc").status, 404) << "the route takes integers";
  EXPECT_EQ(
      site_.Send("POST", "/admin/article/preview/2", std::nullopt, site_.AuthorCookie()).status,
      405);
  EXPECT_EQ(site_.cache->Find("articledraft"), nullptr);
}

// The list tells the author which articles readers do not see as published, and sends the
// author to the preview of a draft instead of the page readers cannot open.
TEST_F(DraftPreviewTest, TheArticleListMarksDraftsAndPlannedArticles) {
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

}  // namespace
