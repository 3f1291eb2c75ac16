#include "sql/pool.h"

#include <fmt/format.h>
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <unordered_map>

#include "errors/propagate.h"
#include "sql/binary_values.h"
#include "sql/connect.h"

namespace sql {
namespace {

Pool::Duration AgeLimit(Pool::Duration limit) {
  return std::clamp(limit, Pool::Duration::zero(), Pool::kLongestAge);
}

std::string TrimmedMessage(const char* message) {
  std::string text = message == nullptr ? "" : message;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The server's notices (including the last words of a connection it terminates, and warnings of
// the start-up) belong to no caller; they would otherwise go to standard error unformatted.
void IgnoreNotice(void*, const char*) {}

errors::Error ServerOrClientError(const PGresult* result, PGconn* conn) {
  std::string text = TrimmedMessage(result != nullptr ? PQresultErrorMessage(result) : nullptr);
  if (text.empty()) text = TrimmedMessage(PQerrorMessage(conn));
  if (text.empty()) text = "sql: the statement failed without a message";
  const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  std::error_code code = state != nullptr ? SqlStateCode(state) : std::error_code{};
  if (!code) code = make_error_code(Errc::kExecute);
  return errors::Error(code, std::move(text));
}

errors::Status CheckSendable(std::string_view statement, const Params& params) {
  auto refuse = [](std::string what) {
    return errors::Fail(
        errors::Error(make_error_code(Errc::kParameter), "sql: " + what + " contains a NUL byte"));
  };
  if (statement.find('\0') != std::string_view::npos) return refuse("the statement text");
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (!params[i].IsNull() && params[i].Text().find('\0') != std::string::npos) {
      return refuse(fmt::format("parameter ${}", i + 1));
    }
  }
  return {};
}

errors::Result<ConnectionHandle> Connect(const ConnectParams& params) {
  const ConnectOption options[] = {{"client_encoding", "UTF8"}};
  auto connected = sql::Connect(params, options, IgnoreNotice, nullptr);
  if (!connected) {
    return errors::Fail(errors::Error(make_error_code(Errc::kConnect), connected.error().Text()));
  }
  ConnectionHandle conn = std::move(*connected);
  // Points in time are read in the ISO style; a server configured otherwise is told so.
  const char* date_style = PQparameterStatus(conn.get(), "DateStyle");
  if (date_style == nullptr || std::strncmp(date_style, "ISO", 3) != 0) {
    ResultHandle set(PQexec(conn.get(), "SET DateStyle TO ISO"));
    if (PQresultStatus(set.get()) != PGRES_COMMAND_OK) {
      return errors::Fail(errors::Error(make_error_code(Errc::kConnect),
                                        TrimmedMessage(PQerrorMessage(conn.get()))));
    }
  }
  return conn;
}

// An idle connection has nothing to say: anything readable on its socket (the notice and the
// end of stream of a server that terminated it, most often) means it must not be used again.
// Catching this before a statement is sent lets the statement run on a fresh connection with no
// doubt about whether it ran on the old one.
bool LooksAlive(PGconn* conn) {
  if (PQstatus(conn) != CONNECTION_OK) return false;
  pollfd fd{PQsocket(conn), POLLIN, 0};
  int ready;
  do {
    ready = poll(&fd, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready == 0;
}

// Statements the server can prepare: the planned ones. Everything else (BEGIN, SET, DDL) runs
// as it is.
bool Preparable(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])) != 0) {
    ++start;
  }
  std::size_t end = start;
  while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end])) != 0) ++end;
  std::string word(text.substr(start, end - start));
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return word == "SELECT" || word == "INSERT" || word == "UPDATE" || word == "DELETE" ||
         word == "WITH" || word == "VALUES";
}

ResultHandle RunUnprepared(PGconn* conn, const std::string& text,
                           const std::vector<const char*>& values) {
  return ResultHandle(PQexecParams(conn, text.c_str(), static_cast<int>(values.size()),
                                   /*paramTypes=*/nullptr, values.data(),
                                   /*paramLengths=*/nullptr, /*paramFormats=*/nullptr,
                                   /*resultFormat=*/0));
}

// A prepared statement whose result columns changed under it (a column added by a schema change
// on another instance): the server refuses to run it until it is prepared again.
bool StalePlan(const PGresult* result) {
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  const char* message = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
  return state != nullptr && std::string_view(state) == "0A000" && message != nullptr &&
         std::string_view(message).find("cached plan must not change result type") !=
             std::string_view::npos;
}

// Whether every column of a (text) result has a type read in binary. Timestamps are written
// back as text in the ISO style when a destination wants text, so they qualify only while the
// session uses it, as the pool's connections do.
bool ReadableInBinary(PGconn* conn, const PGresult* result) {
  const int columns = PQnfields(result);
  if (columns == 0) return false;
  for (int column = 0; column < columns; ++column) {
    const unsigned type = PQftype(result, column);
    if (!BinaryReadable(type)) return false;
    if (type == type_oid::kTimestamp) {
      const char* date_style = PQparameterStatus(conn, "DateStyle");
      if (date_style == nullptr || std::strncmp(date_style, "ISO", 3) != 0) return false;
    }
  }
  return true;
}

}  // namespace

Pool::Duration Pool::AgeFromSeconds(std::int64_t seconds) {
  constexpr std::int64_t kLongest =
      std::chrono::duration_cast<std::chrono::seconds>(kLongestAge).count();
  return std::chrono::seconds(std::min(seconds, kLongest));
}

// A statement prepared on one connection: its name on the server, and the format its results
// are asked in. The first execution asks for text; its result's column types decide the format
// of every later one (binary when every column has a type read in binary, see
// sql/binary_values.h). The types cannot change under a prepared statement: the server refuses
// to run it then (StalePlan), and it is prepared and described anew.
struct PreparedStatement {
  std::string name;
  bool described = false;
  int result_format = 0;  // 0 text, 1 binary
};

struct Pool::Connection {
  ConnectionHandle handle;
  Clock::time_point opened;
  Clock::time_point returned;
  // The statements prepared on this connection, by their exact text. They die with the
  // connection; at most kMaxPrepared of them.
  std::unordered_map<std::string, PreparedStatement> prepared = {};
  std::uint64_t next_name = 0;
};

// A borrowed connection; gives it back (or discards it) on every way out.
class Pool::Lease {
 public:
  Lease(Pool* pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
  Lease(Lease&& other) noexcept
      : pool_(other.pool_), conn_(std::move(other.conn_)), discard_(other.discard_) {}
  Lease& operator=(Lease&&) = delete;
  ~Lease() {
    if (conn_ != nullptr) pool_->Release(std::move(conn_), discard_);
  }

  PGconn* get() const { return conn_->handle.get(); }
  Connection& connection() const { return *conn_; }
  void Discard() { discard_ = true; }

 private:
  Pool* pool_;
  std::unique_ptr<Connection> conn_;
  bool discard_ = false;
};

// Parsing and planning a statement costs the server more than running one of the site's short
// queries, and the site sends the same few statements again and again: each connection prepares
// a statement the first time it runs it and afterwards only binds and executes it. Texts and
// parameters are those of the unprepared call, untyped as before, so results and errors are
// the same; a statement that cannot be prepared runs unprepared, which also gives its error
// exactly as before.
ResultHandle Pool::Run(Connection& connection, const std::string& text,
                       const std::vector<const char*>& values) {
  PGconn* conn = connection.handle.get();
  if (!Preparable(text)) return RunUnprepared(conn, text, values);
  auto known = connection.prepared.find(text);
  if (known == connection.prepared.end()) {
    if (connection.prepared.size() >= kMaxPrepared) return RunUnprepared(conn, text, values);
    std::string name = "blog_" + std::to_string(++connection.next_name);
    ResultHandle prepared(PQprepare(conn, name.c_str(), text.c_str(),
                                    static_cast<int>(values.size()), /*paramTypes=*/nullptr));
    if (PQresultStatus(prepared.get()) != PGRES_COMMAND_OK)
      return RunUnprepared(conn, text, values);
    known = connection.prepared.emplace(text, PreparedStatement{.name = std::move(name)}).first;
  }
  PreparedStatement& statement = known->second;
  ResultHandle result(PQexecPrepared(conn, statement.name.c_str(), static_cast<int>(values.size()),
                                     values.data(),
                                     /*paramLengths=*/nullptr,
                                     /*paramFormats=*/nullptr, statement.result_format));
  if (StalePlan(result.get()) && PQtransactionStatus(conn) == PQTRANS_IDLE) {
    ResultHandle dropped(PQexec(conn, ("DEALLOCATE " + statement.name).c_str()));
    connection.prepared.erase(known);
    return RunUnprepared(conn, text, values);
  }
  if (!statement.described && PQresultStatus(result.get()) == PGRES_TUPLES_OK) {
    statement.described = true;
    statement.result_format = ReadableInBinary(conn, result.get()) ? 1 : 0;
  }
  return result;
}

std::shared_ptr<Pool> Pool::Open(ConnectParams params) {
  return std::shared_ptr<Pool>(new Pool(std::move(params)));
}

Pool::Pool(ConnectParams params) : params_(std::move(params)) {}

Pool::~Pool() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cleaner_.notify_all();
  if (cleaner_thread_.joinable()) cleaner_thread_.join();
}

void Pool::SetMaxOpenConns(std::int64_t n) {
  std::vector<std::unique_ptr<Connection>> surplus;
  {
    std::lock_guard lock(mu_);
    max_open_ = n > 0 ? n : 0;
    surplus = TakeSurplusIdle();
  }
  freed_.notify_all();
}

void Pool::SetMaxIdleConns(std::int64_t n) {
  std::vector<std::unique_ptr<Connection>> surplus;
  std::lock_guard lock(mu_);
  max_idle_ = n > 0 ? n : 0;
  surplus = TakeSurplusIdle();
}

void Pool::SetConnMaxLifetime(Duration age) {
  {
    std::lock_guard lock(mu_);
    max_lifetime_ = AgeLimit(age);
  }
  StartCleaner();
}

void Pool::SetConnMaxIdleTime(Duration idle) {
  {
    std::lock_guard lock(mu_);
    max_idle_time_ = AgeLimit(idle);
  }
  StartCleaner();
}

void Pool::SetStatementHook(StatementHook hook) {
  std::lock_guard lock(mu_);
  hook_ = hook ? std::make_shared<const StatementHook>(std::move(hook)) : nullptr;
}

PoolStats Pool::Stats() const {
  std::lock_guard lock(mu_);
  PoolStats stats = counters_;
  stats.max_open = max_open_;
  stats.max_idle = IdleLimit();
  stats.max_lifetime = max_lifetime_;
  stats.max_idle_time = max_idle_time_;
  stats.open = open_;
  stats.idle = static_cast<std::int64_t>(idle_.size());
  stats.in_use = open_ - stats.idle;
  return stats;
}

std::int64_t Pool::IdleLimit() const {
  return max_open_ > 0 ? std::min(max_idle_, max_open_) : max_idle_;
}

bool Pool::TooOld(const Connection& conn, Clock::time_point now) const {
  return max_lifetime_ > Duration::zero() && now - conn.opened >= max_lifetime_;
}

bool Pool::IdleTooLong(const Connection& conn, Clock::time_point now) const {
  return max_idle_time_ > Duration::zero() && now - conn.returned >= max_idle_time_;
}

std::vector<std::unique_ptr<Pool::Connection>> Pool::TakeSurplusIdle() {
  std::vector<std::unique_ptr<Connection>> surplus;
  // The oldest returned go first; the most recently used stay.
  auto excess = static_cast<std::int64_t>(idle_.size()) - IdleLimit();
  for (std::int64_t i = 0; i < excess; ++i) {
    surplus.push_back(std::move(idle_[i]));
    --open_;
    ++counters_.max_idle_closed;
  }
  if (excess > 0) idle_.erase(idle_.begin(), idle_.begin() + excess);
  return surplus;
}

std::vector<std::unique_ptr<Pool::Connection>> Pool::TakeExpiredIdle(Clock::time_point now) {
  std::vector<std::unique_ptr<Connection>> expired;
  std::erase_if(idle_, [&](std::unique_ptr<Connection>& conn) {
    if (TooOld(*conn, now)) {
      ++counters_.max_lifetime_closed;
    } else if (IdleTooLong(*conn, now)) {
      ++counters_.max_idle_time_closed;
    } else {
      return false;
    }
    expired.push_back(std::move(conn));
    --open_;
    return true;
  });
  return expired;
}

errors::Result<Pool::Lease> Pool::Borrow() {
  std::unique_lock lock(mu_);
  bool counted_wait = false;
  while (true) {
    std::vector<std::unique_ptr<Connection>> expired = TakeExpiredIdle(Clock::now());
    if (!expired.empty()) {
      freed_.notify_all();  // their slots are free for waiting statements
      lock.unlock();
      expired.clear();
      lock.lock();
      continue;
    }
    if (!idle_.empty()) {
      std::unique_ptr<Connection> conn = std::move(idle_.back());
      idle_.pop_back();
      lock.unlock();
      if (LooksAlive(conn->handle.get())) return Lease(this, std::move(conn));
      conn.reset();
      lock.lock();
      --open_;
      ++counters_.discarded;
      freed_.notify_one();
      continue;
    }
    if (max_open_ == 0 || open_ < max_open_) {
      ++open_;
      lock.unlock();
      auto handle = Connect(params_);
      if (!handle) {
        lock.lock();
        --open_;
        freed_.notify_one();
        return std::unexpected(std::move(handle).error());
      }
      auto now = Clock::now();
      return Lease(this, std::make_unique<Connection>(Connection{std::move(*handle), now, now}));
    }
    if (!counted_wait) {
      ++counters_.wait_count;
      counted_wait = true;
    }
    freed_.wait(lock);
  }
}

void Pool::Release(std::unique_ptr<Connection> conn, bool discard) {
  std::unique_lock lock(mu_);
  auto now = Clock::now();
  if (discard) {
    ++counters_.discarded;
  } else if (TooOld(*conn, now)) {
    ++counters_.max_lifetime_closed;
  } else if (static_cast<std::int64_t>(idle_.size()) >= IdleLimit()) {
    ++counters_.max_idle_closed;
  } else {
    conn->returned = now;
    idle_.push_back(std::move(conn));
  }
  if (conn != nullptr) --open_;
  lock.unlock();
  freed_.notify_one();
  cleaner_.notify_one();
  conn.reset();  // closing talks to the server: never under the lock
}

void Pool::StartCleaner() {
  std::lock_guard lock(mu_);
  if (!cleaner_thread_.joinable()) {
    cleaner_thread_ = std::thread([this] { CleanerLoop(); });
  }
  cleaner_.notify_one();
}

// Closes idle connections when they reach an age limit, so that a quiet pool gives its server
// connections back instead of waiting for the next statement to notice.
void Pool::CleanerLoop() {
  std::unique_lock lock(mu_);
  while (!stopping_) {
    auto now = Clock::now();
    std::vector<std::unique_ptr<Connection>> expired = TakeExpiredIdle(now);
    if (!expired.empty()) {
      lock.unlock();
      freed_.notify_all();
      expired.clear();
      lock.lock();
      continue;
    }
    auto next = Clock::time_point::max();
    for (const auto& conn : idle_) {
      if (max_lifetime_ > Duration::zero()) next = std::min(next, conn->opened + max_lifetime_);
      if (max_idle_time_ > Duration::zero()) next = std::min(next, conn->returned + max_idle_time_);
    }
    if (next == Clock::time_point::max()) {
      cleaner_.wait(lock);
    } else {
      cleaner_.wait_until(lock, next);
    }
  }
}

errors::Status Pool::Ping() {
  ASSIGN_OR_RETURN(auto lease, Borrow());
  ResultHandle result(PQexec(lease.get(), ""));
  if (PQresultStatus(result.get()) != PGRES_EMPTY_QUERY) {
    if (PQstatus(lease.get()) != CONNECTION_OK) lease.Discard();
    return errors::Fail(ServerOrClientError(result.get(), lease.get()));
  }
  return {};
}

errors::Result<ResultHandle> Pool::Execute(std::string_view statement, const Params& params) {
  RETURN_IF_ERROR(CheckSendable(statement, params));
  std::string text(statement);
  std::vector<const char*> values;
  values.reserve(params.size());
  for (const Param& param : params)
    values.push_back(param.IsNull() ? nullptr : param.Text().c_str());

  ASSIGN_OR_RETURN(auto lease, Borrow());
  std::shared_ptr<const StatementHook> hook;
  {
    std::lock_guard lock(mu_);
    hook = hook_;
  }
  if (hook != nullptr) (*hook)(statement, params);

  PGconn* conn = lease.get();
  ResultHandle result = Run(lease.connection(), text, values);
  ExecStatusType status = PQresultStatus(result.get());
  bool succeeded =
      status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
  // A connection goes back only when it is sound and outside any transaction: a statement that
  // opened one (BEGIN) or broke the connection must not leak into the next user's statement.
  if (PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE ||
      (!succeeded && status != PGRES_FATAL_ERROR && status != PGRES_NONFATAL_ERROR)) {
    lease.Discard();
  }
  if (!succeeded) {
    if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
      return errors::Fail(
          errors::Error(make_error_code(Errc::kExecute),
                        fmt::format("sql: unsupported statement result {}", PQresStatus(status))));
    }
    return errors::Fail(ServerOrClientError(result.get(), conn));
  }
  return result;
}

errors::Status Pool::ExecScript(std::string_view script) {
  RETURN_IF_ERROR(CheckSendable(script, {}));
  std::string text(script);
  ASSIGN_OR_RETURN(auto lease, Borrow());
  PGconn* conn = lease.get();
  ResultHandle result(PQexec(conn, text.c_str()));
  ExecStatusType status = PQresultStatus(result.get());
  bool succeeded =
      status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY;
  if (PQstatus(conn) != CONNECTION_OK || PQtransactionStatus(conn) != PQTRANS_IDLE) {
    lease.Discard();
  }
  if (!succeeded) return errors::Fail(ServerOrClientError(result.get(), conn));
  return {};
}

errors::Status Pool::Exec(std::string_view statement, const Params& params) {
  RETURN_IF_ERROR(Execute(statement, params));
  return {};
}

errors::Result<std::int64_t> Pool::ExecCount(std::string_view statement, const Params& params) {
  ASSIGN_OR_RETURN(auto result, Execute(statement, params));
  std::string_view affected = PQcmdTuples(result.get());
  std::int64_t count = 0;
  std::from_chars(affected.data(), affected.data() + affected.size(), count);
  return count;  // 0 for statements that report no count
}

errors::Result<Rows> Pool::Query(std::string_view statement, const Params& params) {
  ASSIGN_OR_RETURN(auto result, Execute(statement, params));
  return Rows(std::move(result));
}

errors::Result<Rows> Pool::QueryFirstRow(std::string_view statement, const Params& params) {
  auto rows = Query(statement, params);
  if (rows && rows->Empty()) return errors::Fail(NoRowsError());
  return rows;
}

}  // namespace sql
