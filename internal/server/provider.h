#pragma once

#include <memory>

namespace env {
class Service;
}
namespace mailer {
class Service;
}
namespace auth {
class Service;
}
namespace tmpl {
class ViewData;
}
namespace cache {
template <class V>
class Store;
using Service = Store<tmpl::ViewData>;
}  // namespace cache
namespace sql {
class Pool;
}
namespace repositories {
class ArticleRepository;
class TagRepository;
class ArticleTagRepository;
class UserRepository;
}  // namespace repositories

namespace server {

// What the application takes from the service provider while it builds itself: the one
// instance of each service and repository.
class ServiceProvider {
 public:
  virtual ~ServiceProvider() = default;
  virtual std::shared_ptr<repositories::ArticleRepository> ArticleRepository() const = 0;
  virtual std::shared_ptr<repositories::ArticleTagRepository> ArticleTagRepository() const = 0;
  virtual std::shared_ptr<auth::Service> AuthService() const = 0;
  virtual std::shared_ptr<cache::Service> CacheService() const = 0;
  virtual std::shared_ptr<const env::Service> EnvService() const = 0;
  virtual std::shared_ptr<mailer::Service> MailerService() const = 0;
  virtual std::shared_ptr<repositories::TagRepository> TagRepository() const = 0;
  virtual std::shared_ptr<repositories::UserRepository> UserRepository() const = 0;
  // The database pool, for the health probe; none means the probe reports the database down.
  virtual std::shared_ptr<sql::Pool> DBPool() const { return nullptr; }
};

}  // namespace server
