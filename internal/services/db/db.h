#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>

#include "errors/errors.h"
#include "sql/pool.h"

// The process's one PostgreSQL connection pool: opened, tuned from the configuration and proven
// to answer at start-up. The pool itself is the service; the repositories share it.
namespace db {

// The configuration the pool is built from. AppPort belongs to the interface but is not read.
template <class E>
concept Env = requires(const E& env) {
  { env.AppPort() } -> std::convertible_to<const std::string&>;
  { env.DBHost() } -> std::convertible_to<const std::string&>;
  { env.DBMaxConnLifetime() } -> std::convertible_to<std::int64_t>;
  { env.DBMaxIdleConnLifetime() } -> std::convertible_to<std::int64_t>;
  { env.DBMaxIdleConns() } -> std::convertible_to<std::int64_t>;
  { env.DBMaxOpenConns() } -> std::convertible_to<std::int64_t>;
  { env.DBName() } -> std::convertible_to<const std::string&>;
  { env.DBPassword() } -> std::convertible_to<const std::string&>;
  { env.DBPort() } -> std::convertible_to<const std::string&>;
  { env.DBUser() } -> std::convertible_to<const std::string&>;
};

// The values Init copies out of the configuration.
struct Settings {
  sql::ConnectParams connect;
  std::int64_t max_open_conns = 0;
  std::int64_t max_idle_conns = 0;
  std::int64_t max_conn_lifetime_seconds = 0;
  std::int64_t max_idle_conn_lifetime_seconds = 0;
};

// Opens the pool, applies each setting that is greater than 0 (the others keep the pool's
// defaults: no open limit, 2 idle connections, no age limits) and pings the database with no
// deadline. A failed ping is returned with the client library's own text; the connection a
// successful ping used stays open as an idle one.
errors::Result<std::shared_ptr<sql::Pool>> Open(const Settings& settings);

// Where and as whom every connection to the database goes, the pool's and the notification
// listeners' alike.
template <Env E>
sql::ConnectParams ConnectParamsOf(const E& env) {
  return {env.DBUser(), env.DBPassword(), env.DBName(), env.DBHost(), env.DBPort()};
}

template <Env E>
errors::Result<std::shared_ptr<sql::Pool>> Init(const E& env) {
  Settings settings;
  settings.connect = ConnectParamsOf(env);
  settings.max_open_conns = env.DBMaxOpenConns();
  settings.max_idle_conns = env.DBMaxIdleConns();
  settings.max_conn_lifetime_seconds = env.DBMaxConnLifetime();
  settings.max_idle_conn_lifetime_seconds = env.DBMaxIdleConnLifetime();
  return Open(settings);
}

}  // namespace db
