#pragma once

#include <memory>

#include "internal/services/site/site.h"

namespace env {
class Service;
}
namespace mailer {
class Service;
}
namespace auth {
class Service;
}
namespace cache {
class Service;
}
namespace sql {
class Pool;
}
namespace http {
class Monitor;
}
namespace cache_sync {
class Service;
}
namespace token_revocation {
class Service;
}
namespace sign_in {
class Throttle;
}
namespace repositories {
class ArticleRepository;
class TagRepository;
class ArticleTagRepository;
class ArticleSourceRepository;
class SearchRepository;
class UserRepository;
}  // namespace repositories

namespace server {

// What the application takes from the service provider while it builds itself: the one
// instance of each service and repository, the long-lived ones already running.
class ServiceProvider {
 public:
  virtual ~ServiceProvider() = default;
  virtual std::shared_ptr<repositories::ArticleRepository> ArticleRepository() const = 0;
  virtual std::shared_ptr<repositories::ArticleTagRepository> ArticleTagRepository() const = 0;
  // What authors wrote for bodies rendered from Markdown.
  virtual std::shared_ptr<repositories::ArticleSourceRepository> ArticleSourceRepository()
      const = 0;
  virtual std::shared_ptr<auth::Service> AuthService() const = 0;
  virtual std::shared_ptr<cache::Service> CacheService() const = 0;
  virtual std::shared_ptr<const env::Service> EnvService() const = 0;
  virtual std::shared_ptr<mailer::Service> MailerService() const = 0;
  virtual std::shared_ptr<repositories::TagRepository> TagRepository() const = 0;
  virtual std::shared_ptr<repositories::UserRepository> UserRepository() const = 0;
  // The page cache as the administration empties it: on every instance over this database.
  virtual std::shared_ptr<cache_sync::Service> PageCacheSync() const = 0;
  // Which access tokens still count, in step with the other instances.
  virtual std::shared_ptr<token_revocation::Service> TokenRevocations() const = 0;
  // The failed sign-ins, per account and client.
  virtual std::shared_ptr<sign_in::Throttle> SignInThrottle() const = 0;
  // The figures of the monitoring page, gathered in the background.
  virtual std::shared_ptr<http::Monitor> Monitor() const = 0;
  // The database pool, for the health probe; none means the probe reports the database down.
  virtual std::shared_ptr<sql::Pool> DBPool() const { return nullptr; }
  // The site's public address and texts; the build's unless the provider read others.
  virtual const site::Settings& SiteSettings() const {
    static const site::Settings defaults = site::Defaults();
    return defaults;
  }
  // The readers' search; none leaves the search page out.
  virtual std::shared_ptr<repositories::SearchRepository> SearchRepository() const {
    return nullptr;
  }
};

}  // namespace server
