#pragma once

#include <memory>
#include <string>

#include "internal/services/cache/cache.h"
#include "internal/services/handler/admin/collaborators.h"
#include "sql/pool.h"

// Keeps the page caches of several server instances over one database in step. An
// administrative change empties this instance's cache at once and then tells every instance
// through a PostgreSQL notification; each instance listens on a connection of its own and empties
// its cache when told, and also whenever it starts listening again after losing the connection,
// since it may have missed a notification meanwhile. Its own notifications it ignores: its cache
// was emptied already.
namespace cache_sync {

inline constexpr const char* kChannel = "blog_page_cache";

class Service final : public admin::CacheService {
 public:
  // Starts listening (on a thread of its own, for the life of the service) and waits a few
  // seconds at most for the first LISTEN to be in force. A null pool gives a
  // service that only empties the local cache, for a process without a database.
  static std::shared_ptr<Service> Start(std::shared_ptr<cache::Service> cache,
                                        std::shared_ptr<sql::Pool> pool,
                                        sql::ConnectParams connect);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Empties the local cache, then notifies the other instances; a failed notification is logged
  // (the change itself is stored, and the others catch up when they next reconnect).
  void FlushAll() override;

 private:
  struct State;
  explicit Service(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace cache_sync
