/*
 * Exercises sql::Pool against a running PostgreSQL server, comparing the pool's own Stats() with
 * what the server reports in its system views over a session outside the pool. A connection is
 * recognised by its server process id: the same id means reuse, a different one a replacement. To
 * keep connections busy on demand, threads run statements that block on an advisory lock until the
 * test releases it, and leaving the block that owns the threads joins them before their results
 * are read. States brought about by other threads or by the server are polled for, because they
 * arrive with a delay.
 */
#include "sql/pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "sql/testing/scratch_pool.h"
#include "support/postgres.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Polls until the condition holds; the bound is only there so that a fault fails the test
// instead of hanging it.
bool WaitUntil(const std::function<bool()>& condition) {
  // The condition is tested before the clock, so one that already holds returns at once. The
  // deadline is looked at between polls, so a slow condition can overrun the 60 seconds.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Tells which connection served the statement, as one server process serves one session. A failed
// read records a test failure and leaves pid at 0, so callers compare with 0 to check that a
// statement got through.
std::int64_t BackendPid(sql::Pool& pool) {
  std::int64_t pid = 0;
  auto read = pool.QueryRow("SELECT pg_backend_pid()", {}, pid);
  EXPECT_TRUE(read.has_value()) << read.error().Text();
  return pid;
}

// The test framework builds a new fixture object for each test, and with it a new db_. Pools and
// gates are locals of the test bodies, so they are destroyed before db_ is.
class PoolTest : public ::testing::Test {
 protected:
  // Server sessions in the scratch database, apart from the one asking.
  int Backends() const {
    // The count includes a gate's connection, since Gate opens its pool on the same database: with
    // a gate held, expectations are one higher than the connections of the pool under test.
    return std::stoi(db_.QueryValue(
        "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> "
        "pg_backend_pid()"));
  }
  // Sessions of the scratch database waiting for the gate's lock.
  int WaitingAtGate() const {
    // Lock requests not yet granted are the blocked statements. The gate's own lock is granted and
    // so is not counted.
    return std::stoi(db_.QueryValue(
        "SELECT count(*) FROM pg_locks l JOIN pg_stat_activity a USING (pid) WHERE a.datname = "
        "current_database() AND l.locktype = 'advisory' AND NOT l.granted"));
  }
  bool BackendExists(std::int64_t pid) const {
    return db_.QueryValue("SELECT count(*) FROM pg_stat_activity WHERE pid = " +
                          std::to_string(pid)) == "1";
  }

  // Holds an advisory lock from a pool of its own, so that statements of the pool under test
  // that ask for it stay busy, each on its own connection, until Release.
  class Gate {
   public:
    explicit Gate(const support::pg::ScratchDatabase& db) : pool_(sql::testing::OpenPool(db)) {
      // An advisory lock taken this way belongs to the session, and only that session can unlock
      // it. With a single connection in the pool, the unlock in Release runs on the session that
      // took the lock.
      pool_->SetMaxOpenConns(1);
      EXPECT_TRUE(pool_->Exec("SELECT pg_advisory_lock(4242)").has_value());
    }
    void Release() { EXPECT_TRUE(pool_->Exec("SELECT pg_advisory_unlock(4242)").has_value()); }
    // A shared request conflicts with the gate's exclusive lock but not with other shared ones, so
    // after Release the waiting statements pass together. The transaction-level form gives the
    // lock up when the statement's own transaction ends, so the connection goes back holding
    // nothing.
    static constexpr const char* kPassThrough = "SELECT pg_advisory_xact_lock_shared(4242)";

   private:
    std::shared_ptr<sql::Pool> pool_;
  };

  // Runs n statements that pass the gate, each on its own thread.
  static std::vector<std::jthread> RunThroughGate(sql::Pool& pool, int n,
                                                  std::atomic<int>& succeeded) {
    // A jthread joins when destroyed, so the gate has to be released before the returned vector
    // goes out of scope, or the join waits on blocked statements. The pool and the counter are
    // captured by reference and must outlive the threads.
    std::vector<std::jthread> threads;
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&pool, &succeeded] {
        if (pool.Exec(Gate::kPassThrough).has_value()) ++succeeded;
      });
    }
    return threads;
  }

  support::pg::ScratchDatabase db_{false};
};

TEST_F(PoolTest, OpeningConnectsNothingAndPingLeavesOneIdleConnection) {
  auto pool = sql::testing::OpenPool(db_);
  EXPECT_EQ(pool->Stats().open, 0);
  // The asking session is left out of the count, so zero means that the pool itself has not
  // connected.
  EXPECT_EQ(Backends(), 0);

  ASSERT_TRUE(pool->Ping().has_value());
  auto stats = pool->Stats();
  EXPECT_EQ(stats.open, 1);
  EXPECT_EQ(stats.idle, 1);
  EXPECT_EQ(Backends(), 1);
}

TEST_F(PoolTest, SixthStatementWaitsWhileFiveConnectionsAreBusy) {
  auto pool = sql::testing::OpenPool(db_);
  pool->SetMaxOpenConns(5);
  Gate gate(db_);
  std::atomic<int> succeeded{0};
  {
    auto threads = RunThroughGate(*pool, 6, succeeded);
    // Both halves are needed: five statements blocked in the server prove that five connections
    // are busy, and a wait_count of 1 proves that the sixth has reached the pool and is waiting
    // there.
    ASSERT_TRUE(WaitUntil([&] { return WaitingAtGate() == 5 && pool->Stats().wait_count == 1; }));
    EXPECT_EQ(pool->Stats().open, 5);
    EXPECT_EQ(pool->Stats().in_use, 5);
    EXPECT_EQ(Backends(), 5 + 1);  // the five busy ones and the gate's
    EXPECT_EQ(succeeded, 0);
    // Releasing inside the block lets the five finish; the sixth then gets a freed connection, and
    // the end of the block joins all six threads.
    gate.Release();
  }
  EXPECT_EQ(succeeded, 6);
  auto stats = pool->Stats();
  EXPECT_LE(stats.open, 5);
  EXPECT_EQ(stats.wait_count, 1);
}

TEST_F(PoolTest, KeepsAtMostTheIdleLimitOfReturnedConnections) {
  struct Case {
    std::int64_t setting;  // < 0: left at the default
    // Four connections come back at once, so a limit of 1 keeps one and closes 4 - 1 = 3, while
    // the default of 2 closes two.
    std::int64_t kept;
  } cases[] = {{-1, 2}, {1, 1}, {3, 3}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE("max idle " + std::to_string(c.setting));
    auto pool = sql::testing::OpenPool(db_);
    if (c.setting >= 0) pool->SetMaxIdleConns(c.setting);
    Gate gate(db_);
    std::atomic<int> succeeded{0};
    {
      auto threads = RunThroughGate(*pool, 4, succeeded);
      // Waiting for four blocked statements ensures that four connections are open at the same
      // time; otherwise a quick statement could hand its connection to the next and fewer would be
      // returned.
      ASSERT_TRUE(WaitUntil([&] { return WaitingAtGate() == 4; }));
      gate.Release();
    }
    EXPECT_EQ(succeeded, 4);
    auto stats = pool->Stats();
    EXPECT_EQ(stats.idle, c.kept);
    EXPECT_EQ(stats.open, c.kept);
    EXPECT_EQ(stats.max_idle_closed, 4 - c.kept);
    // Closing is visible in Stats() at once, but the server process takes a moment to exit, hence
    // the polling.
    EXPECT_TRUE(WaitUntil([&] { return Backends() == c.kept + 1; }));  // and the gate's
  }
}

TEST_F(PoolTest, ConnectionIsNotReusedPastItsMaximumAge) {
  auto pool = sql::testing::OpenPool(db_);
  pool->SetConnMaxLifetime(1s);
  // Taken before the first connection is opened, so the time measured below is never shorter than
  // that connection's age.
  auto started = std::chrono::steady_clock::now();
  std::int64_t first = BackendPid(*pool);
  std::int64_t later = first;
  // Each poll runs a statement, so the connection is in steady use and its replacement is due to
  // age, not idleness. The assignment keeps the last id seen for the comparison.
  ASSERT_TRUE(WaitUntil([&] { return (later = BackendPid(*pool)) != first; }));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_GE(pool->Stats().max_lifetime_closed, 1);
  EXPECT_TRUE(WaitUntil([&] { return !BackendExists(first); }));
}

// Configured seconds of any size become an age limit without overflowing: a huge value is a
// century, as good as none, and the setters keep a longer duration to that too.
TEST(PoolAges, SecondsOfAnySizeBecomeAnAgeLimitOfAtMostACentury) {
  // The limit is 100 * 366 * 24 * 3600 = 3,162,240,000 seconds, more than a 32-bit int holds,
  // hence the LL. The rows cover the limit itself, one second beyond it and the largest input,
  // which would overflow if converted to a nanosecond clock unchecked.
  const struct {
    std::int64_t seconds;
    sql::Pool::Duration age;
  } cases[] = {
      {1, 1s},
      {3600, 1h},
      {100LL * 366 * 24 * 3600, sql::Pool::kLongestAge},
      {100LL * 366 * 24 * 3600 + 1, sql::Pool::kLongestAge},
      {INT64_MAX, sql::Pool::kLongestAge},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sql::Pool::AgeFromSeconds(c.seconds), c.age) << c.seconds;
  }
  EXPECT_EQ(sql::Pool::kLongestAge, 100 * 366 * 24h);
}

TEST_F(PoolTest, IdleConnectionIsClosedAfterTheMaximumIdleTime) {
  auto pool = sql::testing::OpenPool(db_);
  pool->SetConnMaxIdleTime(1s);
  ASSERT_TRUE(pool->Ping().has_value());
  // Nothing runs on the pool from here on: closing is the pool's own doing.
  ASSERT_TRUE(WaitUntil([&] { return pool->Stats().open == 0; }));
  // The closing is counted under idle time, apart from the closings for surplus or age.
  EXPECT_EQ(pool->Stats().max_idle_time_closed, 1);
  EXPECT_TRUE(WaitUntil([&] { return Backends() == 0; }));
}

TEST_F(PoolTest, IdleConnectionKilledByTheServerIsReplacedOnTheNextStatement) {
  auto pool = sql::testing::OpenPool(db_);
  std::int64_t killed = BackendPid(*pool);
  db_.QueryValue("SELECT pg_terminate_backend(" + std::to_string(killed) + ")");
  // Termination is only a signal to the server process. Going on before it has exited could let
  // the next statement still reach the old session.
  ASSERT_TRUE(WaitUntil([&] { return !BackendExists(killed); }));

  std::int64_t replacement = BackendPid(*pool);
  // Zero would mean that the statement failed. The caller must not notice the dead connection: it
  // is counted as discarded and a new one serves the same call.
  EXPECT_NE(replacement, 0);
  EXPECT_NE(replacement, killed);
  EXPECT_EQ(pool->Stats().discarded, 1);
  EXPECT_EQ(pool->Stats().open, 1);
}

TEST_F(PoolTest, ConnectionKilledDuringAStatementFailsItAndIsDiscarded) {
  auto pool = sql::testing::OpenPool(db_);
  std::optional<errors::Status> outcome;
  // The sleep of 600 seconds far exceeds the 60-second bound of WaitUntil, so the statement cannot
  // end by itself before it is killed.
  std::jthread sleeper([&] { outcome = pool->Exec("SELECT pg_sleep(600)"); });
  std::string pid;
  ASSERT_TRUE(WaitUntil([&] {
    // The LIKE pattern is anchored at the start of the text, so this query, which begins with
    // "SELECT pid", does not find itself.
    pid = db_.QueryValue(
        "SELECT pid FROM pg_stat_activity WHERE datname = current_database() AND state = "
        "'active' AND query LIKE 'SELECT pg_sleep%'");
    return !pid.empty();
  }));
  db_.QueryValue("SELECT pg_terminate_backend(" + pid + ")");
  // The join orders the thread's write of outcome before the reads below.
  sleeper.join();

  ASSERT_TRUE(outcome.has_value());
  // The outer optional says that the call returned, the inner status whether it succeeded. Unlike
  // a connection found dead while idle, one lost in mid-statement is reported to the caller, as
  // the statement may already have taken effect.
  ASSERT_FALSE(outcome->has_value());
  // Depending on what reached the client first: the server's last words (admin shutdown) or
  // the end of the stream.
  const errors::Error& error = outcome->error();
  EXPECT_TRUE(error.Is(sql::SqlStateCode("57P01")) || error.Is(sql::Errc::kExecute))
      << error.Text();
  EXPECT_FALSE(error.Text().empty());
  EXPECT_EQ(pool->Stats().discarded, 1);
  EXPECT_EQ(pool->Stats().open, 0);
  // With the broken connection gone from the count, the pool opens another and works on.
  EXPECT_NE(BackendPid(*pool), 0);
}

TEST_F(PoolTest, ConnectFailuresCarryTheClientLibrarysMessage) {
  const support::pg::Server& server = support::pg::TestServer();
  struct Case {
    const char* name;
    sql::ConnectParams params;
    const char* message;
  } cases[] = {
      {"wrong password",
       {server.user, server.password + "x", db_.Name(), server.host, server.port},
       "password authentication failed for user \"postgres\""},
      {"missing database",
       {server.user, server.password, "no_such_db", server.host, server.port},
       "database \"no_such_db\" does not exist"},
      {"nothing listening",
       {server.user, server.password, db_.Name(), "127.0.0.1", "1"},
       "Connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pool = sql::Pool::Open(c.params);
    auto ping = pool->Ping();
    ASSERT_FALSE(ping.has_value());
    EXPECT_TRUE(ping.error().Is(sql::Errc::kConnect));
    EXPECT_THAT(ping.error().Text(), HasSubstr(c.message));
    // A connection being opened counts as open, so a failed attempt has to take its count back;
    // otherwise failures would use up a limit on open connections.
    EXPECT_EQ(pool->Stats().open, 0);
    // The pool stays usable: the next attempt fails the same way instead of hanging.
    EXPECT_FALSE(pool->Ping().has_value());
  }
}

TEST_F(PoolTest, AnyPasswordAndUserNameConnect) {
  const support::pg::Server& server = support::pg::TestServer();
  // Roles belong to the whole server and not to one database, so the scratch database's name is
  // worked into the role's name to keep it distinct. Spaces, quotes, the backslash and the equals
  // sign are characters that need care in a libpq connection string.
  const std::string role = "r " + db_.Name() + " 'q'";
  const std::string password = R"(pa ss'wo\rd "x" = y)";
  // In SQL the quote inside the password is doubled and the backslash stands for itself, giving
  // the same characters as the raw string above. Double quotes let the role name contain spaces
  // and single quotes.
  db_.Exec("CREATE ROLE \"" + role + "\" LOGIN PASSWORD 'pa ss''wo\\rd \"x\" = y'");
  {
    auto pool = sql::Pool::Open({role, password, db_.Name(), server.host, server.port});
    std::string user;
    auto read = pool->QueryRow("SELECT current_user", {}, user);
    ASSERT_TRUE(read.has_value()) << read.error().Text();
    EXPECT_EQ(user, role);
  }
  // The pool closed its connection at the end of the block; the role is dropped once the server
  // has ended that session.
  ASSERT_TRUE(WaitUntil([&] { return Backends() == 0; }));
  db_.Exec("DROP ROLE \"" + role + "\"");
}

TEST_F(PoolTest, StatementLeavingATransactionOpenCostsItsConnection) {
  auto pool = sql::testing::OpenPool(db_);
  pool->SetMaxOpenConns(1);
  // BEGIN itself succeeds. The open transaction is found when the connection is given back, and
  // the connection is discarded, so the next statement starts on a fresh one and commits by
  // itself.
  ASSERT_TRUE(pool->Exec("BEGIN").has_value());
  ASSERT_TRUE(pool->Exec("CREATE TABLE after_begin (x int)").has_value());
  // Had the connection kept its open transaction, the table would be invisible to others.
  EXPECT_EQ(db_.QueryValue("SELECT count(*) FROM pg_tables WHERE tablename = 'after_begin'"), "1");
  EXPECT_EQ(pool->Stats().discarded, 1);
}

TEST_F(PoolTest, FailedStatementReturnsTheServerErrorAndKeepsTheConnection) {
  auto pool = sql::testing::OpenPool(db_);
  std::int64_t before = BackendPid(*pool);
  auto failed = pool->Exec("SELECT * FROM missing_table");
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().Text(), HasSubstr("relation \"missing_table\" does not exist"));
  EXPECT_EQ(sql::SqlStateOf(failed.error()), "42P01");
  // An error outside an explicit transaction leaves the session ready for more work, so the same
  // process id is expected.
  EXPECT_EQ(BackendPid(*pool), before);
  EXPECT_EQ(pool->Stats().discarded, 0);
}

// The statements of the site are prepared once per connection and then only executed; the
// results and errors are those of the unprepared statement.
TEST_F(PoolTest, RepeatedStatementsArePreparedOncePerConnection) {
  auto pool = sql::testing::OpenPool(db_);
  // The view pg_prepared_statements shows the current session's statements alone, so the count
  // means something only if the pool stays on one connection.
  pool->SetMaxOpenConns(1);
  const auto prepared = [&] {
    // The NOT LIKE filter keeps this counting statement out of its own result.
    return pool->QueryValue<std::int64_t>(
        "SELECT count(*) FROM pg_prepared_statements WHERE statement NOT LIKE '%pg_prepared%'");
  };
  ASSERT_TRUE(pool->Exec("CREATE TABLE note (id int, body text)").has_value());
  // Three rounds with different values but the same two texts: values travel as parameters, so the
  // count is 2 and not 6.
  for (int i = 1; i <= 3; ++i) {
    const std::string text = std::to_string(i) + " note";
    ASSERT_TRUE(pool->Exec("INSERT INTO note VALUES ($1, $2)", {i, text}));
    auto body = pool->QueryValue<std::string>("SELECT body FROM note WHERE id = $1", {i});
    ASSERT_TRUE(body.has_value()) << body.error().Text();
    EXPECT_EQ(*body, text);
  }
  EXPECT_EQ(prepared(), 2);  // the INSERT and the SELECT; CREATE TABLE runs as it is

  // A failing statement fails as it would unprepared and leaves nothing behind.
  auto failed = pool->Exec("SELECT * FROM missing_table WHERE id = $1", {1});
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(sql::SqlStateOf(failed.error()), "42P01");
  EXPECT_THAT(failed.error().Text(), HasSubstr("relation \"missing_table\" does not exist"));
  EXPECT_EQ(prepared(), 2);

  // A column added by another session changes what "SELECT *" returns: the statement is
  // prepared again instead of failing with "cached plan must not change result type".
  auto before = pool->Query("SELECT * FROM note WHERE id = $1", {1});
  ASSERT_TRUE(before.has_value());
  // Run through db_ so that the pool's session has no part in the change and still holds the
  // statement prepared for two columns.
  db_.Exec("ALTER TABLE note ADD COLUMN extra int DEFAULT 7");
  auto after = pool->Query("SELECT * FROM note WHERE id = $1", {1});
  ASSERT_TRUE(after.has_value()) << after.error().Text();
  EXPECT_EQ(pool->Stats().discarded, 0);
  auto again = pool->Query("SELECT * FROM note WHERE id = $1", {1});
  ASSERT_TRUE(again.has_value()) << again.error().Text();
}

TEST_F(PoolTest, PreparedStatementsPerConnectionAreBounded) {
  auto pool = sql::testing::OpenPool(db_);
  pool->SetMaxOpenConns(1);
  // Each number gives a different text, 64 + 10 = 74 in all. The last ten find the connection's
  // quota used up and must still return the right sum.
  for (std::size_t i = 0; i < sql::Pool::kMaxPrepared + 10; ++i) {
    auto value = pool->QueryValue<std::int64_t>("SELECT " + std::to_string(i) + " + $1", {1});
    ASSERT_TRUE(value.has_value()) << value.error().Text();
    EXPECT_EQ(*value, static_cast<std::int64_t>(i) + 1);
  }
  auto count = pool->QueryValue<std::int64_t>("SELECT count(*) FROM pg_prepared_statements");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(*count, static_cast<std::int64_t>(sql::Pool::kMaxPrepared));
}

TEST_F(PoolTest, ServerErrorsAreToldApartBySqlState) {
  auto pool = sql::testing::OpenPool(db_);
  ASSERT_TRUE(pool->Exec("CREATE TABLE unique_x (x int UNIQUE)").has_value());
  ASSERT_TRUE(pool->Exec("INSERT INTO unique_x VALUES ($1)", {1}).has_value());
  auto again = pool->Exec("INSERT INTO unique_x VALUES ($1)", {1});
  ASSERT_FALSE(again.has_value());
  // 23505 is the SQLSTATE of a unique violation. Matching the code does not depend on the message,
  // whose wording follows the server's language setting.
  EXPECT_TRUE(again.error().Is(sql::SqlStateCode("23505")));
  EXPECT_FALSE(again.error().Is(sql::ErrNoRows));
  EXPECT_THAT(again.error().Text(), HasSubstr("duplicate key value violates unique constraint"));
}

TEST_F(PoolTest, ExecReportsAffectedRows) {
  auto pool = sql::testing::OpenPool(db_);
  ASSERT_TRUE(pool->Exec("CREATE TABLE counted (x int)").has_value());
  EXPECT_EQ(pool->ExecCount("INSERT INTO counted SELECT generate_series(1, 3)"), 3);
  // Of the rows 1, 2 and 3 two are above 1; the repeat finds none left and answers 0, which is a
  // success and not an error.
  EXPECT_EQ(pool->ExecCount("DELETE FROM counted WHERE x > $1", {1}), 2);
  EXPECT_EQ(pool->ExecCount("DELETE FROM counted WHERE x > $1", {1}), 0);
  // A statement whose completion reports no row count answers 0 as well.
  EXPECT_EQ(pool->ExecCount("CREATE TABLE uncounted (x int)"), 0);
}

TEST_F(PoolTest, SingleRowReadWithoutRowsGivesTheNoRowsError) {
  auto pool = sql::testing::OpenPool(db_);
  std::int64_t value = 7;
  auto read = pool->QueryRow("SELECT 1 WHERE $1 = 2", {1}, value);
  ASSERT_FALSE(read.has_value());
  EXPECT_TRUE(read.error().Is(sql::ErrNoRows));
  EXPECT_EQ(read.error().Text(), "sql: no rows in result set");
  EXPECT_EQ(read.error(), sql::NoRowsError());
  // The destination keeps its earlier value when there is no row to scan.
  EXPECT_EQ(value, 7);

  // A list read of nothing is an empty list, not an error.
  auto rows = pool->Query("SELECT 1 WHERE $1 = 2", {1});
  ASSERT_TRUE(rows.has_value());
  EXPECT_TRUE(rows->Empty());
}

TEST_F(PoolTest, NulBytesAreRefusedBeforeAnythingIsSent) {
  auto pool = sql::testing::OpenPool(db_);
  std::vector<std::string> seen;
  pool->SetStatementHook(
      [&](std::string_view statement, const sql::Params&) { seen.emplace_back(statement); });
  // The explicit length 3 keeps the byte after the NUL, where a plain literal would end at it. The
  // first parameter is acceptable, so the error has to name $2, counting from one.
  auto param = pool->Exec("SELECT $1, $2", {"fine", std::string("a\0b", 3)});
  ASSERT_FALSE(param.has_value());
  EXPECT_TRUE(param.error().Is(sql::Errc::kParameter));
  EXPECT_EQ(param.error().Text(), "sql: parameter $2 contains a NUL byte");
  // The length 23 covers the whole text, 8 characters before the NUL and 14 after it.
  auto text = pool->Exec(std::string_view("SELECT 1\0; DROP TABLE x", 23));
  ASSERT_FALSE(text.has_value());
  EXPECT_TRUE(text.error().Is(sql::Errc::kParameter));
  EXPECT_TRUE(seen.empty());
  // No connection was opened, so the check comes before one is borrowed.
  EXPECT_EQ(pool->Stats().open, 0);
}

TEST_F(PoolTest, HookSeesEachStatementAsHandedToTheClientLibrary) {
  auto pool = sql::testing::OpenPool(db_);
  std::vector<std::pair<std::string, sql::Params>> seen;
  pool->SetStatementHook([&](std::string_view statement, const sql::Params& params) {
    seen.emplace_back(std::string(statement), params);
  });
  ASSERT_TRUE(pool->Exec("SELECT $1::int, $2::text, $3::bool", {5, std::nullopt, true}));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "SELECT $1::int, $2::text, $3::bool");
  // Values reach the hook already in their text form, 5 as "5" and true as "true", while NULL
  // stays an empty optional.
  EXPECT_EQ(seen[0].second, (sql::Params{"5", std::nullopt, "true"}));
}

TEST_F(PoolTest, ManyThreadsShareOnePool) {
  auto pool = sql::testing::OpenPool(db_);
  // Eight threads compete for three connections, so statements have to wait and be woken over 8 *
  // 50 = 400 calls. A lost wake-up would show as a hang.
  pool->SetMaxOpenConns(3);
  std::atomic<int> failures{0};
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      // The thread number is copied because the loop goes on changing t while the threads run.
      threads.emplace_back([&, t] {
        for (int i = 0; i < 50; ++i) {
          std::int64_t sum = 0;
          // Checking the sum, and not just success, catches a result delivered to the wrong
          // thread.
          if (!pool->QueryRow("SELECT $1::bigint + $2::bigint", {t, i}, sum) || sum != t + i) {
            ++failures;
          }
        }
      });
    }
  }
  EXPECT_EQ(failures, 0);
  EXPECT_LE(pool->Stats().open, 3);
}

}  // namespace
