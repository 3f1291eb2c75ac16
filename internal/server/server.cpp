#include "internal/server/server.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "http/basic_auth.h"
#include "http/cors.h"
#include "http/monitor.h"
#include "http/recovery.h"
#include "http/settings.h"
#include "internal/repositories/article.h"
#include "internal/repositories/article_source.h"
#include "internal/repositories/article_tag.h"
#include "internal/repositories/search.h"
#include "internal/repositories/tag.h"
#include "internal/repositories/user.h"
#include "internal/server/access_gate.h"
#include "internal/server/error_handler.h"
#include "internal/server/response_policy.h"
#include "internal/server/views_adapter.h"
#include "internal/services/auth/auth.h"
#include "internal/services/cache/cache.h"
#include "internal/services/cache_sync/cache_sync.h"
#include "internal/services/db/db.h"
#include "internal/services/env/env.h"
#include "internal/services/handler/admin/article.h"
#include "internal/services/handler/admin/auth.h"
#include "internal/services/handler/admin/media.h"
#include "internal/services/handler/admin/tag.h"
#include "internal/services/handler/admin/user.h"
#include "internal/services/handler/article.h"
#include "internal/services/handler/feeds/feeds.h"
#include "internal/services/handler/main_page.h"
#include "internal/services/handler/preview.h"
#include "internal/services/handler/probes/health.h"
#include "internal/services/handler/probes/prometheus.h"
#include "internal/services/handler/probes/status_counts.h"
#include "internal/services/handler/search.h"
#include "internal/services/handler/site_files/site_files.h"
#include "internal/services/handler/tag.h"
#include "internal/services/media/file_handler.h"
#include "internal/services/media/library.h"
#include "internal/services/media/names.h"
#include "internal/services/sign_in/throttle.h"
#include "internal/services/token_revocation/token_revocation.h"
#include "sql/pool.h"
#ifdef BLOG_BENCH_HOOKS
#include "internal/server/bench_hooks.h"
#endif

namespace server {
namespace {

constexpr const char* kStaticDirectory = "../../web";
constexpr std::string_view kAdminPrefix = "/admin";

// Sign-in, password and tag forms are a few short fields, however they are encoded; only the
// article forms carry a text, and they keep the framework's default of 4 MiB.
constexpr std::size_t kShortFormBodyLimit = 16 * 1024;

// The entries of a comma-separated setting; none for an empty text.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> entries;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    entries.emplace_back(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
  }
  return entries;
}

http::Settings getConfig(const std::shared_ptr<const ServiceProvider>& provider) {
  http::Settings settings;
  settings.views =
      MakeViews(provider->EnvService(), LocalNow, std::filesystem::path(kViewsDirectory),
                provider->SiteSettings().origin);
  settings.error_handler = getErrorHandler(provider);
  // The optional connection limits; a key left at 0 keeps the framework's default.
  const env::Service& env = *provider->EnvService();
  if (env.BodyTimeout() > 0) settings.body_timeout = std::chrono::seconds(env.BodyTimeout());
  if (env.BodyMinRate() > 0) settings.body_min_rate = static_cast<std::size_t>(env.BodyMinRate());
  if (env.MaxConnsPerIP() > 0) {
    settings.max_connections_per_address = static_cast<std::size_t>(env.MaxConnsPerIP());
  }
  settings.trusted_proxies = SplitList(provider->EnvService()->TrustedProxies());
  return settings;
}

http::CorsSettings getCORSConfig(const env::Service& env) {
  return {env.CORSAllowOrigins(), env.CORSAllowMethods()};
}

JWTConfig getJWTConfig(const env::Service& env) {
  return {env.JWTCookie(), env.JWTSecretKey(), env.JWTLifetime()};
}

}  // namespace

void AddPublicRoutes(http::App& app, const PublicPages& pages) {
  http::AsyncHandler main_page = handler::MainPageHandler(pages.cache, pages.articles, pages.site);
  if (pages.wrap_main_page) main_page = pages.wrap_main_page(std::move(main_page));
  app.Get("/", std::move(main_page));
  app.Get("/tag/:tag", handler::TagHandler(pages.cache, pages.articles, pages.tags, pages.site));
  app.Get("/article/:article",
          handler::ArticleHandler(pages.cache, pages.articles, pages.tags, pages.site));

  // For feed readers and search engines, through the page cache like the pages.
  app.Get("/feed.xml", feeds::FeedHandler(pages.cache, pages.feeds, pages.site));
  app.Get("/sitemap.xml", feeds::SitemapHandler(pages.cache, pages.feeds, pages.tags, pages.site));
  // What crawlers and browsers ask every site for, unless the static directory has its own.
  app.Get("/robots.txt", site_files::RobotsHandler(pages.site));
  app.Get("/favicon.ico", site_files::FaviconHandler());

  // Straight from the database, never through the page cache: see handler::SearchHandler.
  if (pages.search) app.Get("/search", handler::SearchHandler(pages.search, pages.site));
}

void AddMediaFiles(http::App& app, std::filesystem::path directory) {
  app.Get("/media/:name", media::FileHandler(std::move(directory)));
}

void AddAdminRoutes(http::App& app, http::Middleware access_gate, const AdminArea& admin) {
  http::RouteGroup group = app.Group(kAdminPrefix, {std::move(access_gate)});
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
  group.Any("/article/add", admin::AddArticleHandler(admin.articles, admin.tags, admin.article_tags,
                                                     admin.article_sources, admin.cache));
  group.Any("/article/edit/:id<int>",
            admin::EditArticleHandler(admin.articles, admin.tags, admin.article_tags,
                                      admin.article_sources, admin.cache));
  short_forms.Any("/article/delete/:id<int>",
                  admin::DeleteArticleHandler(admin.articles, admin.article_tags, admin.cache));
  // The live preview takes the text being written: the article forms' limit, not the short one.
  group.Post("/article/preview", handler::LivePreviewHandler(admin.previews.site));
  group.Get("/article/preview/:id<int>", handler::DraftPreviewHandler(admin.previews));
  group.Get("/tag", admin::TagHandler(admin.tags));
  short_forms.Any("/tag/add", admin::AddTagHandler(admin.tags, admin.cache));
  short_forms.Any("/tag/edit/:id<int>", admin::EditTagHandler(admin.tags, admin.cache));
  short_forms.Any("/tag/delete/:id<int>", admin::DeleteTagHandler(admin.tags, admin.cache));
  if (admin.media) {
    const http::MethodSet get_and_post{http::Method::kGet, http::Method::kPost};
    // Uploads carry pictures: a limit of their own, for this route only.
    group.WithBodyLimit(admin::kMediaBodyLimit)
        .Add(get_and_post, "/media", admin::MediaHandler(admin.media));
    short_forms.Add(get_and_post, "/media/delete/:name",
                    admin::DeleteMediaHandler(admin.media, admin.articles, admin.cache));
  }
}

errors::Result<http::App> Init(std::shared_ptr<const ServiceProvider> provider) {
  const env::Service& env = *provider->EnvService();
  if (env.JWTSecretKey().empty()) {
    return errors::Fail(
        "JWT_SECRET_KEY is empty: anyone could sign a valid access token; set a long random key");
  }

  // Counts every answer of the application for the operator's figures: the stage sees the ones
  // that succeed, the wrapped error handler the error pages.
  probes::StatusCounts status_counts;
  http::Settings settings = getConfig(provider);
  settings.error_handler = status_counts.Counting(std::move(settings.error_handler));
  http::App app(std::move(settings));
  app.Use(status_counts.Stage());
  AddResponsePolicies(app, kAdminPrefix);
  app.Static(kStaticDirectory);
  app.Use(http::Cors(getCORSConfig(env)));
  app.Use(http::Recover());
  auto revocations = provider->TokenRevocations();
  http::Middleware access_gate = AccessGate(
      getJWTConfig(env),
      [revocations](const std::string& username) { return revocations->RevokedAt(username); },
      [revocations](const std::string& username) { return revocations->Kept(username); });
  http::Middleware basic_auth = http::BasicAuth({env.BasicAuthUser(), env.BasicAuthPassword()});

  // The monitor's background task lives as long as its routes do.
  std::shared_ptr<http::Monitor> monitor = provider->Monitor();
  app.Get("/metrics", [monitor, page = monitor->Page()](http::Context& ctx) { return page(ctx); },
          {basic_auth});

  PublicPages pages;
  pages.cache = provider->CacheService();
  pages.articles = provider->ArticleRepository();
  pages.feeds = provider->ArticleRepository();
  pages.tags = provider->TagRepository();
  pages.site = provider->SiteSettings();
  pages.search = provider->SearchRepository();
#ifdef BLOG_BENCH_HOOKS
  pages.wrap_main_page = [cache = provider->CacheService()](http::AsyncHandler page) {
    return bench_hooks::FlushingWhenAsked(std::move(page), cache);
  };
#endif
  AddPublicRoutes(app, pages);
  const std::filesystem::path media_directory = media::DirectoryOf(env.MediaDir());
  AddMediaFiles(app, media_directory);

  AdminArea admin_area;
  admin_area.env = provider->EnvService();
  admin_area.auth = provider->AuthService();
  // An administrative change empties the page cache of every instance on this database.
  admin_area.cache = provider->PageCacheSync();
  admin_area.users = provider->UserRepository();
  admin_area.articles = provider->ArticleRepository();
  admin_area.tags = provider->TagRepository();
  admin_area.article_tags = provider->ArticleTagRepository();
  admin_area.article_sources = provider->ArticleSourceRepository();
  admin_area.revocations = revocations;
  admin_area.sign_in_throttle = provider->SignInThrottle();
  admin_area.previews = {provider->ArticleRepository(), provider->TagRepository(),
                         provider->ArticleRepository(), provider->SiteSettings()};
  auto media_library = std::make_shared<media::Library>(media_directory);
  media_library->RemoveStaleTemporaries();
  admin_area.media = std::move(media_library);
  AddAdminRoutes(app, std::move(access_gate), admin_area);

  // --- Operators' additions, beside the routes above ---

  // For load balancers and the service manager; it never reads the page cache.
  probes::Ping ping;
  if (auto pool = provider->DBPool()) ping = [pool] { return pool->Ping(); };
  app.Get("/health", probes::HealthHandler(std::move(ping), std::chrono::seconds(2)));

  // The monitoring figures for a scraper, which cannot ask the monitoring page for JSON.
  app.Get("/metrics/prometheus",
          probes::PrometheusHandler([monitor, status_counts, cache = provider->CacheService()] {
            probes::Exposition exposition;
            exposition.figures = monitor->Latest();
            exposition.responses = status_counts.Snapshot();
            auto lookups = cache->Lookups();
            exposition.cache_hits = lookups.hits;
            exposition.cache_misses = lookups.misses;
            return exposition;
          }),
          {basic_auth});

  return app;
}

}  // namespace server
