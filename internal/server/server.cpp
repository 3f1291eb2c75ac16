#include "internal/server/server.h"

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "http/basic_auth.h"
#include "http/cors.h"
#include "http/monitor.h"
#include "http/rate_limiter.h"
#include "http/recovery.h"
#include "http/settings.h"
#include "internal/repositories/article.h"
#include "internal/repositories/article_tag.h"
#include "internal/repositories/tag.h"
#include "internal/repositories/user.h"
#include "internal/server/access_gate.h"
#include "internal/server/error_handler.h"
#include "internal/server/site.h"
#include "internal/server/views_adapter.h"
#include "internal/services/auth/auth.h"
#include "internal/services/cache/cache.h"
#include "internal/services/cache_sync/cache_sync.h"
#include "internal/services/db/db.h"
#include "internal/services/env/env.h"
#include "internal/services/handler/admin/article.h"
#include "internal/services/handler/admin/auth.h"
#include "internal/services/handler/admin/collaborators.h"
#include "internal/services/handler/admin/tag.h"
#include "internal/services/handler/admin/user.h"
#include "internal/services/handler/article.h"
#include "internal/services/handler/feeds/feeds.h"
#include "internal/services/handler/main_page.h"
#include "internal/services/handler/probes/health.h"
#include "internal/services/handler/probes/prometheus.h"
#include "internal/services/handler/probes/status_counts.h"
#include "internal/services/handler/tag.h"
#include "internal/services/sign_in/throttle.h"
#include "internal/services/token_revocation/token_revocation.h"
#include "sql/pool.h"
#ifdef BLOG_BENCH_HOOKS
#include "internal/server/bench_hooks.h"
#endif

namespace server {
namespace {

constexpr const char* kStaticDirectory = "../../web";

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
  settings.views = MakeViews(provider->EnvService());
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

http::MonitorSettings getMetricsConfig() {
  http::MonitorSettings settings;
  settings.title = std::string(site::kDomain) + " metrics";
  return settings;
}

}  // namespace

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
  app.Static(kStaticDirectory);
  app.Use(http::Cors(getCORSConfig(env)));
  app.Use(http::Recover());
  // Which tokens still count, in step with the other instances on this database.
  auto revocations = token_revocation::Service::Start(provider->UserRepository(),
                                                      provider->DBPool(), db::ConnectParamsOf(env));
  http::Middleware access_gate = AccessGate(
      getJWTConfig(env),
      [revocations](const std::string& username) { return revocations->RevokedAt(username); });
  http::Middleware basic_auth = http::BasicAuth({env.BasicAuthUser(), env.BasicAuthPassword()});

  // The monitor's background task lives as long as its route does.
  auto monitor = std::make_shared<http::Monitor>(getMetricsConfig());
  app.Get("/metrics", [monitor, page = monitor->Page()](http::Context& ctx) { return page(ctx); },
          {basic_auth});

  auto page_cache = handler::CacheServiceOf(provider->CacheService());
  auto public_articles = handler::ArticleRepositoryOf(provider->ArticleRepository());
  auto public_tags = handler::TagRepositoryOf(provider->TagRepository());
  http::Handler main_page = handler::MainPageHandler(page_cache, public_articles);
#ifdef BLOG_BENCH_HOOKS
  main_page = bench_hooks::FlushingWhenAsked(std::move(main_page), provider->CacheService());
#endif
  // A cache hit is answered on the connection's own thread; a miss moves to the worker pool.
  constexpr auto kFromCache = http::Execution::kConnectionFirst;
  app.Get("/", std::move(main_page), {}, kFromCache);
  app.Get("/tag/:tag", handler::TagHandler(page_cache, public_articles, public_tags), {},
          kFromCache);
  app.Get("/article/:article", handler::ArticleHandler(page_cache, public_articles, public_tags),
          {}, kFromCache);

  auto admin_env = admin::AsEnvService(provider->EnvService());
  auto admin_auth = admin::AsAuthService(provider->AuthService());
  // An administrative change empties the page cache of every instance on this database.
  auto admin_cache = admin::AsCacheService(cache_sync::Service::Start(
      provider->CacheService(), provider->DBPool(), db::ConnectParamsOf(env)));
  auto users = admin::AsUserRepository(provider->UserRepository());
  auto articles = admin::AsArticleRepository(provider->ArticleRepository());
  auto tags = admin::AsTagRepository(provider->TagRepository());
  auto article_tags = admin::AsArticleTagRepository(provider->ArticleTagRepository());

  http::RouteGroup group = app.Group("/admin", {access_gate});
  http::RouteGroup short_forms = group.WithBodyLimit(kShortFormBodyLimit);
  group.Get("/", admin::ArticleHandler(articles));

  // One limiter for every method of the sign-in route, per client; the throttle of failed
  // passwords per account and client behind it.
  http::RateLimiter login_limiter({});
  auto admin_revocations = admin::AsTokenRevocations(revocations);
  auto sign_in_throttle = admin::AsSignInThrottle(std::make_shared<sign_in::Throttle>());
  short_forms.Any(
      "/login",
      admin::LoginHandler(admin_env, admin_auth, users, admin_revocations, sign_in_throttle),
      {login_limiter.Gate()});
  short_forms.Any("/logout", admin::LogoutHandler(admin_env, admin_auth, admin_revocations));
  short_forms.Any("/user/change-password",
                  admin::ChangePassword(admin_env, admin_auth, users, admin_revocations));
  group.Any("/article/add", admin::AddArticleHandler(articles, tags, article_tags, admin_cache));
  group.Any("/article/edit/:id<int>",
            admin::EditArticleHandler(articles, tags, article_tags, admin_cache));
  short_forms.Any("/article/delete/:id<int>",
                  admin::DeleteArticleHandler(articles, article_tags, admin_cache));
  group.Get("/tag", admin::TagHandler(tags));
  short_forms.Any("/tag/add", admin::AddTagHandler(tags, admin_cache));
  short_forms.Any("/tag/edit/:id<int>", admin::EditTagHandler(tags, admin_cache));
  short_forms.Any("/tag/delete/:id<int>", admin::DeleteTagHandler(tags, admin_cache));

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

  // For feed readers and search engines, through the page cache like the pages.
  app.Get("/feed.xml", feeds::FeedHandler(page_cache, public_articles));
  app.Get("/sitemap.xml", feeds::SitemapHandler(page_cache, public_articles, public_tags));

  return app;
}

}  // namespace server
