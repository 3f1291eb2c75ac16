#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "errors/errors.h"
#include "errors/propagate.h"
#include "sql/connect.h"
#include "sql/errors.h"
#include "sql/param.h"
#include "sql/pg_handles.h"
#include "sql/rows.h"

// A thread-safe pool of PostgreSQL connections. Every statement borrows a connection, runs on
// it and gives it back; callers never see a connection. The calls block (on the network and,
// with a limit on open connections, on a free connection), so they belong on worker threads.
namespace sql {

struct PoolStats {
  // The settings in force: 0 means no limit, except for max_idle (0: none kept).
  std::int64_t max_open = 0;
  std::int64_t max_idle = 0;
  std::chrono::steady_clock::duration max_lifetime{0};
  std::chrono::steady_clock::duration max_idle_time{0};
  // The connections now, and what happened to them so far.
  std::int64_t open = 0;  // open or being opened, in use or idle
  std::int64_t in_use = 0;
  std::int64_t idle = 0;
  std::int64_t wait_count = 0;            // statements that had to wait for a free connection
  std::int64_t max_idle_closed = 0;       // closed on return because enough were idle
  std::int64_t max_idle_time_closed = 0;  // closed after staying idle too long
  std::int64_t max_lifetime_closed = 0;   // closed for their age
  std::int64_t discarded = 0;             // found broken or left unclean by a statement
};

// Sees every statement exactly as it is handed to the client library: its text and parameters.
using StatementHook = std::function<void(std::string_view statement, const Params& params)>;

class Pool {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // Age limits are kept at most a century: longer is as good as none, and deadlines computed from
  // them stay far from the clock's overflow. The setters below clamp to it.
  static constexpr Duration kLongestAge = std::chrono::hours(100 * 366 * 24);
  // Seconds from a configuration as an age limit, at most kLongestAge; any value converts
  // without overflowing.
  static Duration AgeFromSeconds(std::int64_t seconds);

  // Each connection prepares a statement the first time it runs it, up to this many statements;
  // later new texts run unprepared on it.
  static constexpr std::size_t kMaxPrepared = 64;

  // Opening connects nothing; the first statement (or Ping) opens the first connection.
  static std::shared_ptr<Pool> Open(ConnectParams params);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // At most n connections open at once; a statement beyond that waits, with no deadline, for a
  // free one. n <= 0: no limit (the default).
  void SetMaxOpenConns(std::int64_t n);
  // At most n idle connections kept for reuse (default 2, never more than the open limit);
  // n <= 0 keeps none.
  void SetMaxIdleConns(std::int64_t n);
  // A connection older than this is closed instead of reused. <= 0: no limit (the default).
  void SetConnMaxLifetime(Duration age);
  // A connection idle for longer than this is closed. <= 0: no limit (the default).
  void SetConnMaxIdleTime(Duration idle);
  // Test and diagnosis aid: called on the statement's own thread just before each statement is
  // sent. Replacing it is safe at any time; an empty hook removes it.
  void SetStatementHook(StatementHook hook);

  // Borrows a connection (opening one if none is idle), checks that the server answers and
  // gives the connection back as an idle one.
  errors::Status Ping();

  // Statements. Parameters are numbered $1, $2, ... in the text and sent as untyped text, NULL
  // for std::nullopt and for an invalid NullableText. Server errors come back with the client
  // library's message as the text and the SQLSTATE as the code (see sql/errors.h).

  // A statement run for its effect; any result rows are dropped.
  errors::Status Exec(std::string_view statement, const Params& params = {});
  // The same, answering the number of rows the statement affected.
  errors::Result<std::int64_t> ExecCount(std::string_view statement, const Params& params = {});
  // A script of several statements without parameters, sent as one simple query (schema files
  // of the operator's tool; everything else goes through the parameterised calls).
  errors::Status ExecScript(std::string_view script);
  // A statement with result rows, all of them read into memory.
  errors::Result<Rows> Query(std::string_view statement, const Params& params = {});
  // A statement read for its first row, scanned into dest as by Row::Scan. No row: the error
  // ErrNoRows with the text "sql: no rows in result set".
  template <class... Dest>
  errors::Status QueryRow(std::string_view statement, const Params& params, Dest&... dest) {
    ASSIGN_OR_RETURN(auto rows, QueryFirstRow(statement, params));
    return (rows)[0].Scan(dest...);
  }

  // A single-row read into a new T by fill(const Row&, T&) -> errors::Status; ErrNoRows when
  // there is no row.
  template <class T, class Fill>
  errors::Result<T> QueryOne(std::string_view statement, const Params& params, Fill&& fill) {
    ASSIGN_OR_RETURN(auto rows, QueryFirstRow(statement, params));
    T record{};
    RETURN_IF_ERROR(fill((rows)[0], record));
    return record;
  }
  // A single-row read of one column, such as an id from RETURNING or a count.
  template <class T>
  errors::Result<T> QueryValue(std::string_view statement, const Params& params = {}) {
    return QueryOne<T>(statement, params, [](const Row& row, T& value) { return row.Scan(value); });
  }
  // A list read: every row into a new T by fill, all or nothing (see Rows::Collect). No row is
  // an empty list, never ErrNoRows.
  template <class T, class Fill>
  errors::Result<std::vector<T>> QueryAll(std::string_view statement, const Params& params,
                                          Fill&& fill) {
    ASSIGN_OR_RETURN(auto rows, Query(statement, params));
    return rows.Collect<T>(std::forward<Fill>(fill));
  }

  PoolStats Stats() const;

 private:
  struct Connection;
  class Lease;
  using Clock = std::chrono::steady_clock;

  explicit Pool(ConnectParams params);

  errors::Result<Lease> Borrow();
  void Release(std::unique_ptr<Connection> conn, bool discard);
  errors::Result<ResultHandle> Execute(std::string_view statement, const Params& params);
  static ResultHandle Run(Connection& connection, const std::string& text,
                          const std::vector<const char*>& values);
  errors::Result<Rows> QueryFirstRow(std::string_view statement, const Params& params);

  // Under mu_: the idle connections past an age limit, taken out of the pool for closing.
  std::vector<std::unique_ptr<Connection>> TakeExpiredIdle(Clock::time_point now);
  std::vector<std::unique_ptr<Connection>> TakeSurplusIdle();
  std::int64_t IdleLimit() const;
  bool TooOld(const Connection& conn, Clock::time_point now) const;
  bool IdleTooLong(const Connection& conn, Clock::time_point now) const;
  void StartCleaner();
  void CleanerLoop();

  const ConnectParams params_;

  mutable std::mutex mu_;
  std::condition_variable freed_;    // a connection went idle or a slot under the limit opened
  std::condition_variable cleaner_;  // the cleaner's next deadline may have changed
  std::vector<std::unique_ptr<Connection>> idle_;  // most recently returned last
  std::int64_t open_ = 0;
  std::int64_t max_open_ = 0;
  std::int64_t max_idle_ = 2;
  Duration max_lifetime_{0};
  Duration max_idle_time_{0};
  std::shared_ptr<const StatementHook> hook_;
  PoolStats counters_;  // only the counters are kept up to date
  bool stopping_ = false;
  std::thread cleaner_thread_;
};

}  // namespace sql
