/*
 * Builds the pool, sets its limits and hands it out once the server has answered. The limits go in
 * before the ping, so the first connection is already made under them; zero and negative values
 * are skipped alike.
 */
#include "internal/services/db/db.h"
#include "errors/propagate.h"

namespace db {

errors::Result<std::shared_ptr<sql::Pool>> Open(const Settings& settings) {
  std::shared_ptr<sql::Pool> pool = sql::Pool::Open(settings.connect);
  if (settings.max_open_conns > 0) pool->SetMaxOpenConns(settings.max_open_conns);
  if (settings.max_idle_conns > 0) pool->SetMaxIdleConns(settings.max_idle_conns);
  if (settings.max_conn_lifetime_seconds > 0) {
    pool->SetConnMaxLifetime(sql::Pool::AgeFromSeconds(settings.max_conn_lifetime_seconds));
  }
  if (settings.max_idle_conn_lifetime_seconds > 0) {
    pool->SetConnMaxIdleTime(sql::Pool::AgeFromSeconds(settings.max_idle_conn_lifetime_seconds));
  }
  RETURN_IF_ERROR(pool->Ping());
  return pool;
}

}  // namespace db
