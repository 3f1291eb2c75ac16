#pragma once

#include <memory>

#include "errors/errors.h"
#include "http/monitor.h"
#include "internal/repositories/article.h"
#include "internal/repositories/article_source.h"
#include "internal/repositories/article_tag.h"
#include "internal/repositories/search.h"
#include "internal/repositories/tag.h"
#include "internal/repositories/user.h"
#include "internal/server/provider.h"
#include "internal/services/auth/auth.h"
#include "internal/services/cache/cache.h"
#include "internal/services/cache_sync/cache_sync.h"
#include "internal/services/env/env.h"
#include "internal/services/mailer/mailer.h"
#include "internal/services/sign_in/throttle.h"
#include "internal/services/token_revocation/token_revocation.h"
#include "sql/pool.h"

// The process's only container of shared objects: it builds every service and repository once,
// in a fixed order, and hands each out for the life of the process.
namespace sp {

class ServiceProvider final : public server::ServiceProvider {
 public:
  std::shared_ptr<const env::Service> EnvService() const override { return env_; }
  std::shared_ptr<cache::Service> CacheService() const override { return cache_; }
  std::shared_ptr<mailer::Service> MailerService() const override { return mailer_; }
  std::shared_ptr<auth::Service> AuthService() const override { return auth_; }
  std::shared_ptr<repositories::ArticleRepository> ArticleRepository() const override {
    return articleRepository_;
  }
  std::shared_ptr<repositories::TagRepository> TagRepository() const override {
    return tagRepository_;
  }
  std::shared_ptr<repositories::ArticleTagRepository> ArticleTagRepository() const override {
    return articleTagRepository_;
  }
  std::shared_ptr<repositories::ArticleSourceRepository> ArticleSourceRepository() const override {
    return articleSourceRepository_;
  }
  std::shared_ptr<repositories::UserRepository> UserRepository() const override {
    return userRepository_;
  }
  std::shared_ptr<sql::Pool> DBPool() const override { return pool_; }
  std::shared_ptr<repositories::SearchRepository> SearchRepository() const override {
    return searchRepository_;
  }
  std::shared_ptr<cache_sync::Service> PageCacheSync() const override { return cacheSync_; }
  std::shared_ptr<token_revocation::Service> TokenRevocations() const override {
    return tokenRevocations_;
  }
  std::shared_ptr<sign_in::Throttle> SignInThrottle() const override { return signInThrottle_; }
  std::shared_ptr<http::Monitor> Monitor() const override { return monitor_; }
  const site::Settings& SiteSettings() const override { return site_; }

 private:
  friend errors::Result<std::shared_ptr<ServiceProvider>> Build(
      std::shared_ptr<const env::Service> env);

  std::shared_ptr<const env::Service> env_;
  site::Settings site_;
  std::shared_ptr<cache::Service> cache_;
  std::shared_ptr<mailer::Service> mailer_;
  std::shared_ptr<auth::Service> auth_;
  std::shared_ptr<repositories::ArticleRepository> articleRepository_;
  std::shared_ptr<repositories::TagRepository> tagRepository_;
  std::shared_ptr<repositories::ArticleTagRepository> articleTagRepository_;
  std::shared_ptr<repositories::ArticleSourceRepository> articleSourceRepository_;
  std::shared_ptr<repositories::UserRepository> userRepository_;
  std::shared_ptr<repositories::SearchRepository> searchRepository_;
  std::shared_ptr<sql::Pool> pool_;
  // Started after what they use; each runs a thread of its own for as long as it is held.
  std::shared_ptr<token_revocation::Service> tokenRevocations_;
  std::shared_ptr<cache_sync::Service> cacheSync_;
  std::shared_ptr<sign_in::Throttle> signInThrottle_;
  std::shared_ptr<http::Monitor> monitor_;
};

// Reads the command line and the configuration, then builds everything (see Build). The error
// is the one of the failing step.
errors::Result<std::shared_ptr<ServiceProvider>> Init(int argc, const char* const* argv);

// Everything after the configuration: the page cache, the mailer, the authentication service,
// the database pool (opened and pinged), the five repositories over that one pool, and the
// long-lived services, started: the listeners that keep the page cache and the token
// revocations in step with the other instances (each waits a few seconds at most for its first
// LISTEN), the sign-in throttle and the monitor's background task.
errors::Result<std::shared_ptr<ServiceProvider>> Build(std::shared_ptr<const env::Service> env);

}  // namespace sp
