/*
 * Init reads the configuration and hands it to Build, which fills one provider field at a time,
 * each step taking what earlier ones stored. The first step that fails ends Build with its error,
 * and the half-filled provider is dropped with it, so a caller gets a complete provider or none.
 */
#include "internal/service_provider/sp.h"

#include <string>

#include "errors/propagate.h"
#include "internal/services/db/db.h"

namespace sp {
namespace {

http::MonitorSettings MonitorConfig(const site::Settings& site) {
  http::MonitorSettings settings;
  // Host "blog.example.ru" gives the title "blog.example.ru metrics".
  settings.title = site.host + " metrics";
  return settings;
}

}  // namespace

errors::Result<std::shared_ptr<ServiceProvider>> Init(int argc, const char* const* argv) {
  ASSIGN_OR_RETURN(auto env, env::Init(argc, argv));
  return Build(std::move(env));
}

errors::Result<std::shared_ptr<ServiceProvider>> Build(std::shared_ptr<const env::Service> env) {
  auto provider = std::make_shared<ServiceProvider>();
  provider->env_ = std::move(env);
  // Must not be null. The reference stays good to the end of Build because the provider now shares
  // ownership of the object; the parameter itself is empty after the move.
  const env::Service& config = *provider->env_;
  // A wrong public address would put dead links into every page, feed and sitemap: refuse to start.
  ASSIGN_OR_RETURN(provider->site_, site::Resolve(config.SiteURL(), config.SiteTitle(),
                                                  config.SiteDescription(), config.SiteKeywords()));

  provider->cache_ = cache::Init();

  ASSIGN_OR_RETURN(auto mailer, mailer::Init(config));
  provider->mailer_ = std::move(mailer);

  provider->auth_ = auth::Init(config);

  ASSIGN_OR_RETURN(auto pool, db::Init(config));

  provider->articleRepository_ = repositories::InitArticleRepository(pool);
  provider->tagRepository_ = repositories::InitTagRepository(pool);
  provider->articleTagRepository_ = repositories::InitArticleTagRepository(pool);
  provider->searchRepository_ = repositories::InitSearchRepository(pool);
  provider->articleSourceRepository_ = repositories::InitArticleSourceRepository(pool);
  provider->userRepository_ = repositories::InitUserRepository(pool);
  // Moved last, once the repositories have been given the pool; an earlier move would leave them
  // an empty pointer.
  provider->pool_ = std::move(pool);

  provider->tokenRevocations_ = token_revocation::Service::Start(
      provider->userRepository_, provider->pool_, db::ConnectParamsOf(config));
  provider->cacheSync_ =
      cache_sync::Service::Start(provider->cache_, provider->pool_, db::ConnectParamsOf(config));
  provider->signInThrottle_ = std::make_shared<sign_in::Throttle>();
  provider->monitor_ = std::make_shared<http::Monitor>(MonitorConfig(provider->site_));
  return provider;
}

}  // namespace sp
