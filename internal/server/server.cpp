#include "internal/server/server.h"

#include <string>

#include "http/basic_auth.h"
#include "http/cors.h"
#include "http/monitor.h"
#include "http/rate_limiter.h"
#include "http/recovery.h"
#include "http/settings.h"
#include "internal/repositories/article.h"
#include "internal/repositories/tag.h"
#include "internal/server/access_gate.h"
#include "internal/server/error_handler.h"
#include "internal/server/site.h"
#include "internal/server/views_adapter.h"
#include "internal/services/cache/cache.h"
#include "internal/services/env/env.h"
#include "internal/services/handler/article.h"
#include "internal/services/handler/main_page.h"
#include "internal/services/handler/tag.h"

namespace server {
namespace {

constexpr const char* kStaticDirectory = "../../web";

http::Settings getConfig(const std::shared_ptr<const ServiceProvider>& provider) {
  http::Settings settings;
  settings.views = MakeViews(provider->EnvService());
  settings.error_handler = getErrorHandler(provider);
  return settings;
}

http::CorsSettings getCORSConfig(const env::Service& env) {
  return {env.CORSAllowOrigins(), env.CORSAllowMethods()};
}

JWTConfig getJWTConfig(const env::Service& env) { return {env.JWTCookie(), env.JWTSecretKey()}; }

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

  http::App app(getConfig(provider));
  app.Static(kStaticDirectory);
  app.Use(http::Cors(getCORSConfig(env)));
  app.Use(http::Recover());
  http::Middleware access_gate = AccessGate(getJWTConfig(env));
  http::Middleware basic_auth = http::BasicAuth({env.BasicAuthUser(), env.BasicAuthPassword()});

  // The monitor's background task lives as long as its route does.
  auto monitor = std::make_shared<http::Monitor>(getMetricsConfig());
  app.Get("/metrics", [monitor, page = monitor->Page()](http::Context& ctx) { return page(ctx); },
          {basic_auth});

  auto page_cache = handler::CacheServiceOf(provider->CacheService());
  auto public_articles = handler::ArticleRepositoryOf(provider->ArticleRepository());
  auto public_tags = handler::TagRepositoryOf(provider->TagRepository());
  app.Get("/", handler::MainPageHandler(page_cache, public_articles));
  app.Get("/tag/:tag", handler::TagHandler(page_cache, public_articles, public_tags));
  app.Get("/article/:article", handler::ArticleHandler(page_cache, public_articles, public_tags));

  http::RouteGroup admin = app.Group("/admin", {access_gate});
  (void)admin;
  http::RateLimiter login_limiter({});
  (void)login_limiter;

  return app;
}

}  // namespace server
