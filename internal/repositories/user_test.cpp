/*
 * Checks the user repository against a scratch PostgreSQL database. One test compares the
 * statements sent and their bound values; the rest add accounts through the repository and read
 * them back, using direct SQL only to prepare states that the repository cannot produce. Time
 * checks take the database's clock before and after a call and expect the stored time to lie
 * between the two.
 */
#include "internal/repositories/user.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "sql/testing/scratch_pool.h"
#include "sql/testing/statement_log.h"
#include "support/postgres.h"

namespace {

using sql::testing::SentStatement;
using ::testing::ElementsAre;

// The repository treats a hash as plain text, so the tests only need it to come back unchanged;
// elsewhere "old-hash" does as well.
constexpr const char* kHash = "$2a$10$abcdefghijklmnopqrstuu5Ah9tq7vZ0Yx1NSnP0dhHAKl1xUS0Lu";

class UserRepositoryTest : public ::testing::Test {
 protected:
  // Asks the server whose clock also fills the timestamp columns, so a difference to the clock of
  // the test's own machine cannot upset the comparisons.
  timeutil::ZonedTime DatabaseNow() {
    return pool_->QueryValue<timeutil::ZonedTime>("SELECT now()").value();
  }

  // The order matters: the pool opens on the database and the repository uses the pool, and
  // destruction runs the other way round.
  support::pg::ScratchDatabase db_;
  std::shared_ptr<sql::Pool> pool_ = sql::testing::OpenPool(db_);
  std::shared_ptr<repositories::UserRepository> repo_ = repositories::InitUserRepository(pool_);
};

TEST_F(UserRepositoryTest, SendsEachStatementWithItsValuesBound) {
  sql::testing::StatementLog log(*pool_);
  // No account exists here and the results are dropped, since only the statements count. NOW() is
  // expected among the bound values of UpdatePassword, not in its statement text.
  sql::testing::ExpectEachSends(
      log,
      {
          {"Get",
           [&] { (void)repo_->Get("author"); },
           {R"(SELECT id, username, password, created_at, updated_at FROM "user" WHERE username = $1)",
            {"author"}}},
          {"Add",
           [&] { (void)repo_->Add("author", kHash); },
           {R"(INSERT INTO "user" (username,password) VALUES ($1,$2) RETURNING id)",
            {"author", kHash}}},
          {"UpdatePassword",
           [&] { (void)repo_->UpdatePassword(3, kHash); },
           {R"(UPDATE "user" SET password = $1, updated_at = $2 WHERE id = $3)",
            {kHash, "NOW()", "3"}}},
          {"TokensRevokedAt",
           [&] { (void)repo_->TokensRevokedAt("author"); },
           {R"(SELECT tokens_revoked_at FROM "user" WHERE username = $1)", {"author"}}},
          {"RevokeTokens",
           [&] { (void)repo_->RevokeTokens("author", 1700000000); },
           {R"(UPDATE "user" SET tokens_revoked_at = GREATEST(tokens_revoked_at + 1, $1) WHERE )"
            R"(username = $2 RETURNING tokens_revoked_at)",
            {"1700000000", "author"}}},
      });
}

// Each revocation moves the time on by a second at least: a token issued after the previous one
// in the same second counts as issued in the next (see auth::Service::IssueToken).
TEST_F(UserRepositoryTest, RevocationTimesOnlyMoveForward) {
  ASSERT_TRUE(repo_->Add("author", kHash));
  EXPECT_EQ(repo_->TokensRevokedAt("author"), 0) << "a new account has voided nothing";
  EXPECT_EQ(repo_->RevokeTokens("author", 1700000100), 1700000100);
  // The stored second plus one beats the same second given again. The next call finds 1700000101
  // stored, so it gives 1700000102 although its own time is older; after that 1700000200 is ahead
  // of the stored time plus one and is taken as it is.
  EXPECT_EQ(repo_->RevokeTokens("author", 1700000100), 1700000101) << "again in that second";
  EXPECT_EQ(repo_->RevokeTokens("author", 1700000050), 1700000102) << "an older time loses";
  EXPECT_EQ(repo_->RevokeTokens("author", 1700000200), 1700000200);
  EXPECT_EQ(repo_->TokensRevokedAt("author"), 1700000200);
  // Both miss in the same way: neither the SELECT nor the UPDATE with RETURNING yields a row for
  // an unknown name.
  for (auto missing : {repo_->TokensRevokedAt("nobody"), repo_->RevokeTokens("nobody", 1)}) {
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().Is(sql::ErrNoRows));
  }
}

TEST_F(UserRepositoryTest, AddReturnsTheGeneratedIdAndTheTimesAreTheInsertTime) {
  auto before = DatabaseNow();
  auto id = repo_->Add("author", kHash);
  ASSERT_TRUE(id.has_value()) << id.error().Text();
  auto user = repo_->Get("author");
  ASSERT_TRUE(user.has_value()) << user.error().Text();
  EXPECT_EQ(user->ID, *id);
  EXPECT_EQ(user->Username, "author");
  EXPECT_EQ(user->Password, kHash);
  // Both times come from column defaults evaluated in the same insert, so they are equal and not
  // merely close.
  EXPECT_EQ(user->CreatedAt, user->UpdatedAt);
  EXPECT_GE(user->CreatedAt.instant, before.instant);
  EXPECT_LE(user->CreatedAt.instant, DatabaseNow().instant);

  auto second = repo_->Add("editor", kHash);
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *id);
}

TEST_F(UserRepositoryTest, GetMatchesTheNameExactly) {
  ASSERT_TRUE(repo_->Add("Author", kHash));
  // The names differ from the stored one by letter case, by a trailing space or altogether. The
  // last one holds quotes and an OR, which match nothing because the name is bound as a value.
  for (const char* name : {"author", "AUTHOR", "Author ", "", "' OR '1'='1"}) {
    SCOPED_TRACE(name);
    auto user = repo_->Get(name);
    ASSERT_FALSE(user.has_value());
    EXPECT_TRUE(user.error().Is(sql::ErrNoRows));
    EXPECT_EQ(user.error().Text(), "sql: no rows in result set");
  }
}

TEST_F(UserRepositoryTest, UpdatePasswordStoresTheHashAndTheDatabaseClock) {
  auto id = repo_->Add("author", "old-hash").value();
  // Moving both times back to 2020 makes the effects visible: updated_at has to jump to the
  // present, while created_at has to stay where it is.
  db_.Exec(R"(UPDATE "user" SET created_at = '2020-01-01 00:00:00+00', updated_at = created_at)");
  auto created = repo_->Get("author").value().CreatedAt;

  auto before = DatabaseNow();
  ASSERT_TRUE(repo_->UpdatePassword(id, kHash));
  auto after = DatabaseNow();
  auto user = repo_->Get("author").value();
  EXPECT_EQ(user.Password, kHash);
  EXPECT_EQ(user.CreatedAt, created);
  EXPECT_GE(user.UpdatedAt.instant, before.instant);
  EXPECT_LE(user.UpdatedAt.instant, after.instant);
}

TEST_F(UserRepositoryTest, UpdatePasswordOfAnUnknownIdChangesNothing) {
  auto id = repo_->Add("author", "old-hash").value();
  auto before = repo_->Get("author").value();
  EXPECT_TRUE(repo_->UpdatePassword(id + 1000, kHash));
  // The comparison covers the whole user, so it would also notice a changed updated_at.
  EXPECT_EQ(repo_->Get("author"), before);
}

TEST_F(UserRepositoryTest, NullInAnyColumnIsAReadError) {
  ASSERT_TRUE(repo_->Add("author", kHash));
  // The column refuses NULL until its constraint is dropped, so the two statements run in this
  // order.
  db_.Exec(R"(ALTER TABLE "user" ALTER COLUMN password DROP NOT NULL;
              UPDATE "user" SET password = NULL)");
  auto user = repo_->Get("author");
  ASSERT_FALSE(user.has_value());
  EXPECT_TRUE(user.error().Is(sql::Errc::kScan));
  // The error text names the column that could not be read.
  EXPECT_THAT(user.error().Text(), ::testing::HasSubstr("name \"password\""));
}

}  // namespace
