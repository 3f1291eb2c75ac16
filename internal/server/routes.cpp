#include "internal/server/routes.h"

#include <cstddef>
#include <utility>

#include "internal/services/handler/admin/article.h"
#include "internal/services/handler/admin/auth.h"
#include "internal/services/handler/admin/tag.h"
#include "internal/services/handler/admin/user.h"
#include "internal/services/handler/article.h"
#include "internal/services/handler/feeds/feeds.h"
#include "internal/services/handler/main_page.h"
#include "internal/services/handler/tag.h"

namespace server {
namespace {

// Sign-in, password and tag forms are a few short fields, however they are encoded; only the
// article forms carry a text, and they keep the framework's default of 4 MiB.
constexpr std::size_t kShortFormBodyLimit = 16 * 1024;

}  // namespace

void AddPublicRoutes(http::App& app, const PublicPages& pages) {
  http::Handler main_page = handler::MainPageHandler(pages.cache, pages.articles);
  if (pages.wrap_main_page) main_page = pages.wrap_main_page(std::move(main_page));
  // A cache hit is answered on the connection's own thread; a miss moves to the worker pool.
  constexpr auto kFromCache = http::Execution::kConnectionFirst;
  app.Get("/", std::move(main_page), {}, kFromCache);
  app.Get("/tag/:tag", handler::TagHandler(pages.cache, pages.articles, pages.tags), {},
          kFromCache);
  app.Get("/article/:article", handler::ArticleHandler(pages.cache, pages.articles, pages.tags), {},
          kFromCache);

  // For feed readers and search engines, through the page cache like the pages.
  app.Get("/feed.xml", feeds::FeedHandler(pages.cache, pages.articles));
  app.Get("/sitemap.xml", feeds::SitemapHandler(pages.cache, pages.articles, pages.tags));
}

void AddAdminRoutes(http::App& app, http::Middleware access_gate, const AdminArea& admin) {
  http::RouteGroup group = app.Group("/admin", {std::move(access_gate)});
  http::RouteGroup short_forms = group.WithBodyLimit(kShortFormBodyLimit);
  group.Get("/", admin::ArticleHandler(admin.articles));

  // One limiter for every method of the sign-in route, per client; the throttle of failed
  // passwords per account and client behind it.
  http::RateLimiter login_limiter(admin.sign_in_limit);
  short_forms.Any("/login",
                  admin::LoginHandler(admin.env, admin.auth, admin.users, admin.revocations,
                                      admin.sign_in_throttle),
                  {login_limiter.Gate()});
  short_forms.Any("/logout", admin::LogoutHandler(admin.env, admin.auth, admin.revocations));
  short_forms.Any("/user/change-password",
                  admin::ChangePassword(admin.env, admin.auth, admin.users, admin.revocations));
  group.Any("/article/add",
            admin::AddArticleHandler(admin.articles, admin.tags, admin.article_tags, admin.cache));
  group.Any("/article/edit/:id<int>",
            admin::EditArticleHandler(admin.articles, admin.tags, admin.article_tags, admin.cache));
  short_forms.Any("/article/delete/:id<int>",
                  admin::DeleteArticleHandler(admin.articles, admin.article_tags, admin.cache));
  group.Get("/tag", admin::TagHandler(admin.tags));
  short_forms.Any("/tag/add", admin::AddTagHandler(admin.tags, admin.cache));
  short_forms.Any("/tag/edit/:id<int>", admin::EditTagHandler(admin.tags, admin.cache));
  short_forms.Any("/tag/delete/:id<int>", admin::DeleteTagHandler(admin.tags, admin.cache));
}

}  // namespace server
