/*
 * Runs db::Init against a real PostgreSQL server with a configuration made up by the test, and
 * reads the outcome back from the pool's statistics. The cases cover limits that are unset,
 * negative, conflicting or huge, and a login the server turns down.
 */
#include "internal/services/db/db.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sql/testing/scratch_pool.h"
#include "support/postgres.h"

namespace {

using namespace std::chrono_literals;

// The configuration as the service provider hands it over, with the settings a test chooses.
struct FakeEnv {
  std::string app_port = "8080", host, port, name, user, password;
  std::int64_t max_open = 0, max_idle = 0, lifetime = 0, idle_lifetime = 0;

  const std::string& AppPort() const { return app_port; }
  const std::string& DBHost() const { return host; }
  std::int64_t DBMaxConnLifetime() const { return lifetime; }
  std::int64_t DBMaxIdleConnLifetime() const { return idle_lifetime; }
  std::int64_t DBMaxIdleConns() const { return max_idle; }
  std::int64_t DBMaxOpenConns() const { return max_open; }
  const std::string& DBName() const { return name; }
  const std::string& DBPassword() const { return password; }
  const std::string& DBPort() const { return port; }
  const std::string& DBUser() const { return user; }
};
// Keeps the fake in step with the concept: an accessor added to Env and missing here stops the
// build at this line.
static_assert(db::Env<FakeEnv>);

// Offers the host and lacks the nine other accessors Env asks for. The method needs no body, since
// a concept check looks at its type and does not call it.
struct NoPort {
  const std::string& DBHost() const;
};
static_assert(!db::Env<NoPort>);

class DbInitTest : public ::testing::Test {
 protected:
  // Fills in the connection alone. The four limits stay 0, so a test sets just those it is about.
  FakeEnv EnvFor(const support::pg::ScratchDatabase& db) const {
    const auto& server = support::pg::TestServer();
    FakeEnv env;
    env.host = server.host;
    env.port = server.port;
    env.name = db.Name();
    env.user = server.user;
    env.password = server.password;
    return env;
  }

  support::pg::ScratchDatabase db_{false};
};

TEST_F(DbInitTest, AppliesOnlyTheSettingsAboveZeroAndLeavesThePingsConnectionIdle) {
  struct Case {
    const char* name;
    std::int64_t max_open, max_idle, lifetime, idle_lifetime;
    sql::PoolStats expected;
  } cases[] = {
      {"all zero: the defaults", 0, 0, 0, 0, {.max_open = 0, .max_idle = 2}},
      {"negative: the defaults", -1, -5, -300, -60, {.max_open = 0, .max_idle = 2}},
      {"all set",
       5,
       3,
       300,
       60,
       {.max_open = 5, .max_idle = 3, .max_lifetime = 300s, .max_idle_time = 60s}},
      {"idle limit above the open limit", 1, 4, 0, 0, {.max_open = 1, .max_idle = 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEnv env = EnvFor(db_);
    env.max_open = c.max_open;
    env.max_idle = c.max_idle;
    env.lifetime = c.lifetime;
    env.idle_lifetime = c.idle_lifetime;
    auto pool = db::Init(env);
    ASSERT_TRUE(pool.has_value()) << pool.error().Text();
    auto stats = (*pool)->Stats();
    // The pool reports the idle limit it works with, not the one asked for: 4 idle under 1 open
    // comes back as 1.
    EXPECT_EQ(stats.max_open, c.expected.max_open);
    EXPECT_EQ(stats.max_idle, c.expected.max_idle);
    EXPECT_EQ(stats.max_lifetime, c.expected.max_lifetime);
    EXPECT_EQ(stats.max_idle_time, c.expected.max_idle_time);
    // The ping opened one connection and gave it back, so one is open and idle whatever the limits
    // of the case.
    EXPECT_EQ(stats.open, 1);
    EXPECT_EQ(stats.idle, 1);
  }
}

TEST_F(DbInitTest, HugeAgeLimitsAreTakenAsNoPracticalLimit) {
  FakeEnv env = EnvFor(db_);
  // This many seconds does not fit a 64-bit count of any finer unit, so a plain conversion would
  // overflow and could yield a tiny or negative age.
  env.lifetime = INT64_MAX;
  env.idle_lifetime = INT64_MAX;
  auto pool = db::Init(env);
  ASSERT_TRUE(pool.has_value()) << pool.error().Text();
  EXPECT_GT((*pool)->Stats().max_lifetime, 24h * 365 * 50);
  std::int64_t one = 0;
  EXPECT_TRUE((*pool)->QueryRow("SELECT 1", {}, one));
  // Had the limits wrapped round, the connection would count as too old and be closed on its
  // return instead of staying idle.
  EXPECT_EQ((*pool)->Stats().idle, 1);
}

TEST_F(DbInitTest, FailedPingReturnsTheServersError) {
  FakeEnv env = EnvFor(db_);
  // The test needs a server that checks passwords and a test user named postgres: under trust
  // authentication the ping would succeed.
  env.password += "-wrong";
  auto pool = db::Init(env);
  ASSERT_FALSE(pool.has_value());
  EXPECT_TRUE(pool.error().Is(sql::Errc::kConnect));
  EXPECT_THAT(pool.error().Text(),
              ::testing::HasSubstr("password authentication failed for user \"postgres\""));
}

}  // namespace
