#include "internal/services/db/db.h"

#include <algorithm>

namespace db {
namespace {

// Seconds from the configuration as a duration. Beyond a century the limit is as good as none,
// and the clamp keeps huge configured values from overflowing the conversion.
sql::Pool::Duration Seconds(std::int64_t seconds) {
  constexpr std::int64_t kCentury = 100LL * 366 * 24 * 3600;
  return std::chrono::seconds(std::min(seconds, kCentury));
}

}  // namespace

errors::Result<std::shared_ptr<sql::Pool>> Open(const Settings& settings) {
  std::shared_ptr<sql::Pool> pool = sql::Pool::Open(settings.connect);
  if (settings.max_open_conns > 0) pool->SetMaxOpenConns(settings.max_open_conns);
  if (settings.max_idle_conns > 0) pool->SetMaxIdleConns(settings.max_idle_conns);
  if (settings.max_conn_lifetime_seconds > 0) {
    pool->SetConnMaxLifetime(Seconds(settings.max_conn_lifetime_seconds));
  }
  if (settings.max_idle_conn_lifetime_seconds > 0) {
    pool->SetConnMaxIdleTime(Seconds(settings.max_idle_conn_lifetime_seconds));
  }
  if (auto ping = pool->Ping(); !ping) return std::unexpected(std::move(ping).error());
  return pool;
}

}  // namespace db
