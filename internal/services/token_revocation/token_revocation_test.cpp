// Revocation times kept in memory over a scratch database, and two services over one database as
// two instances would run them.
#include "internal/services/token_revocation/token_revocation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "sql/errors.h"
#include "sql/testing/scratch_pool.h"
#include "sql/testing/statement_log.h"
#include "support/postgres.h"

namespace {

using namespace std::chrono_literals;

bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// What the service answers for an account, as text: "none" for no account, or the second.
std::string Seen(const token_revocation::Service& service, const std::string& username) {
  auto revoked = service.RevokedAt(username);
  if (!revoked) return "error: " + revoked.error().Text();
  return *revoked ? std::to_string(**revoked) : "none";
}

class TokenRevocationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(users_->Add("author", "hash"));
    statements_ = std::make_unique<sql::testing::StatementLog>(*pool_);
  }

  // An instance: a service with its own pool and listener over the same database.
  std::shared_ptr<token_revocation::Service> Instance(std::shared_ptr<sql::Pool> pool) {
    token_revocation::Settings settings;
    settings.now = [this] { return now_.load(); };
    return token_revocation::Service::Start(repositories::InitUserRepository(pool), pool,
                                            sql::testing::ParamsFor(db_.Name()), settings);
  }

  std::string Listeners() {
    return db_.QueryValue(
        "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'blog token revocation "
        "listener' AND datname = current_database() AND state = 'idle'");
  }

  std::atomic<std::int64_t> now_{1'700'000'000};
  support::pg::ScratchDatabase db_;
  std::shared_ptr<sql::Pool> pool_ = sql::testing::OpenPool(db_);
  std::shared_ptr<repositories::UserRepository> users_ = repositories::InitUserRepository(pool_);
  std::unique_ptr<sql::testing::StatementLog> statements_;
};

TEST_F(TokenRevocationTest, KeptAnswersCostNoQueryUntilTheyAreOld) {
  auto service = Instance(pool_);
  EXPECT_EQ(service->Kept("author"), std::nullopt) << "nothing kept before the first look";
  EXPECT_EQ(Seen(*service, "author"), "0");
  EXPECT_EQ(Seen(*service, "nobody"), "none") << "no such account";
  EXPECT_EQ(statements_->Take().size(), 2u);
  using Kept = std::optional<std::optional<std::int64_t>>;
  EXPECT_EQ(service->Kept("author"), Kept(std::optional<std::int64_t>(0)));
  EXPECT_EQ(service->Kept("nobody"), Kept(std::optional<std::int64_t>()));
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(Seen(*service, "author"), "0");
    ASSERT_EQ(Seen(*service, "nobody"), "none");
  }
  EXPECT_TRUE(statements_->Take().empty()) << "the answers are kept";

  // A change by hand in the database is seen once the kept answer is a minute old.
  db_.Exec(R"(UPDATE "user" SET tokens_revoked_at = 1600000000)");
  now_ += 59;
  EXPECT_EQ(Seen(*service, "author"), "0");
  now_ += 1;
  EXPECT_EQ(service->Kept("author"), std::nullopt) << "a minute old: no longer at hand";
  EXPECT_EQ(Seen(*service, "author"), "1600000000");
}

TEST_F(TokenRevocationTest, RevokingStoresNowAndIsSeenAtOnce) {
  auto service = Instance(pool_);
  ASSERT_EQ(Seen(*service, "author"), "0");
  EXPECT_EQ(service->RevokeAll("author"), now_.load());
  EXPECT_EQ(Seen(*service, "author"), std::to_string(now_.load()));
  EXPECT_EQ(db_.QueryValue(R"(SELECT tokens_revoked_at FROM "user")"), std::to_string(now_));

  auto missing = service->RevokeAll("nobody");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(sql::ErrNoRows));
}

TEST_F(TokenRevocationTest, TheOtherInstanceForgetsWhatItKeptWhenTold) {
  auto first = Instance(pool_);
  auto second = Instance(sql::testing::OpenPool(db_));
  ASSERT_TRUE(WaitUntil([&] { return Listeners() == "2"; }));
  ASSERT_EQ(Seen(*second, "author"), "0");  // kept there now

  now_ += 5;
  ASSERT_TRUE(first->RevokeAll("author"));
  EXPECT_TRUE(WaitUntil([&] { return Seen(*second, "author") == std::to_string(now_.load()); }))
      << "the second instance still accepts the tokens its kept answer allows";
}

TEST_F(TokenRevocationTest, ListeningAgainForgetsEverything) {
  auto service = Instance(pool_);
  ASSERT_TRUE(WaitUntil([&] { return Listeners() == "1"; }));
  ASSERT_EQ(Seen(*service, "author"), "0");
  // A revocation nobody was told about, then the listening connection ends: whatever was missed,
  // the kept answers go when it listens again.
  db_.Exec(R"(UPDATE "user" SET tokens_revoked_at = 1600000000)");
  db_.Exec(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'blog "
      "token revocation listener' AND datname = current_database()");
  EXPECT_TRUE(WaitUntil([&] { return Seen(*service, "author") == "1600000000"; }));
}

}  // namespace
