#include "internal/server/server.h"

#include <string>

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
#include "internal/services/env/env.h"
#include "internal/services/handler/admin/article.h"
#include "internal/services/handler/admin/auth.h"
#include "internal/services/handler/admin/collaborators.h"
#include "internal/services/handler/admin/tag.h"
#include "internal/services/handler/admin/user.h"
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

  auto admin_env = admin::AsEnvService(provider->EnvService());
  auto admin_auth = admin::AsAuthService(provider->AuthService());
  auto admin_cache = admin::AsCacheService(provider->CacheService());
  auto users = admin::AsUserRepository(provider->UserRepository());
  auto articles = admin::AsArticleRepository(provider->ArticleRepository());
  auto tags = admin::AsTagRepository(provider->TagRepository());
  auto article_tags = admin::AsArticleTagRepository(provider->ArticleTagRepository());

  http::RouteGroup group = app.Group("/admin", {access_gate});
  group.Get("/", admin::ArticleHandler(articles));

  // One limiter for every method of the sign-in route.
  http::RateLimiter login_limiter({});
  group.Any("/login", admin::LoginHandler(admin_env, admin_auth, users), {login_limiter.Gate()});
  group.Any("/logout", admin::LogoutHandler(admin_env));
  group.Any("/user/change-password", admin::ChangePassword(admin_auth, users));
  group.Any("/article/add", admin::AddArticleHandler(articles, tags, article_tags, admin_cache));
  group.Any("/article/edit/:id<int>",
            admin::EditArticleHandler(articles, tags, article_tags, admin_cache));
  group.Any("/article/delete/:id<int>",
            admin::DeleteArticleHandler(articles, article_tags, admin_cache));
  group.Get("/tag", admin::TagHandler(tags));
  group.Any("/tag/add", admin::AddTagHandler(tags, admin_cache));
  group.Any("/tag/edit/:id<int>", admin::EditTagHandler(tags, admin_cache));
  group.Any("/tag/delete/:id<int>", admin::DeleteTagHandler(tags, admin_cache));

  return app;
}

}  // namespace server
