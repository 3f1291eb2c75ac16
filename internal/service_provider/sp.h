#pragma once

#include <memory>

#include "errors/errors.h"
#include "internal/repositories/article.h"
#include "internal/repositories/article_tag.h"
#include "internal/repositories/tag.h"
#include "internal/repositories/user.h"
#include "internal/server/provider.h"
#include "internal/services/auth/auth.h"
#include "internal/services/cache/cache.h"
#include "internal/services/env/env.h"
#include "internal/services/mailer/mailer.h"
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
  std::shared_ptr<repositories::UserRepository> UserRepository() const override {
    return userRepository_;
  }
  std::shared_ptr<sql::Pool> DBPool() const override { return pool_; }

 private:
  friend errors::Result<std::shared_ptr<ServiceProvider>> Build(
      std::shared_ptr<const env::Service> env);

  std::shared_ptr<const env::Service> env_;
  std::shared_ptr<cache::Service> cache_;
  std::shared_ptr<mailer::Service> mailer_;
  std::shared_ptr<auth::Service> auth_;
  std::shared_ptr<repositories::ArticleRepository> articleRepository_;
  std::shared_ptr<repositories::TagRepository> tagRepository_;
  std::shared_ptr<repositories::ArticleTagRepository> articleTagRepository_;
  std::shared_ptr<repositories::UserRepository> userRepository_;
  std::shared_ptr<sql::Pool> pool_;
};

// Reads the command line and the configuration, then builds everything (see Build). The error
// is the one of the failing step.
errors::Result<std::shared_ptr<ServiceProvider>> Init(int argc, const char* const* argv);

// Everything after the configuration: the page cache, the mailer, the authentication service,
// the database pool (opened and pinged) and the four repositories over that one pool.
errors::Result<std::shared_ptr<ServiceProvider>> Build(std::shared_ptr<const env::Service> env);

}  // namespace sp
