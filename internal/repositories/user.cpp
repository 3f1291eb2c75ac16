/*
 * Runs the SQL behind user accounts: finding one by name, creating it, changing its password, and
 * reading or advancing the time up to which its tokens are void. Each method binds its arguments
 * to a constant statement and returns the pool's result or error as it comes.
 */
#include "internal/repositories/user.h"

namespace repositories {

std::shared_ptr<UserRepository> InitUserRepository(std::shared_ptr<sql::Pool> pool) {
  return std::make_shared<UserRepository>(std::move(pool));
}

constexpr const char* kGet =
    R"(SELECT id, username, password, created_at, updated_at FROM "user" WHERE username = $1)";

errors::Result<models::User> UserRepository::Get(const std::string& username) const {
  // Scan takes the columns by position, so its arguments must stay in the order of the SELECT list
  // in kGet.
  return pool_->QueryOne<models::User>(kGet, {username}, [](const sql::Row& row, models::User& u) {
    return row.Scan(u.ID, u.Username, u.Password, u.CreatedAt, u.UpdatedAt);
  });
}

constexpr const char* kAdd =
    R"(INSERT INTO "user" (username,password) VALUES ($1,$2) RETURNING id)";

errors::Result<std::int64_t> UserRepository::Add(const std::string& username,
                                                 const std::string& password_hash) const {
  return pool_->QueryValue<std::int64_t>(kAdd, {username, password_hash});
}

constexpr const char* kUpdatePassword =
    R"(UPDATE "user" SET password = $1, updated_at = $2 WHERE id = $3)";
// The timestamp column reads this text as the database's own current time.
constexpr const char* kDatabaseNow = "NOW()";

errors::Status UserRepository::UpdatePassword(std::int64_t id,
                                              const std::string& password_hash) const {
  return pool_->Exec(kUpdatePassword, {password_hash, kDatabaseNow, id});
}

constexpr const char* kTokensRevokedAt =
    R"(SELECT tokens_revoked_at FROM "user" WHERE username = $1)";

errors::Result<std::int64_t> UserRepository::TokensRevokedAt(const std::string& username) const {
  return pool_->QueryValue<std::int64_t>(kTokensRevokedAt, {username});
}

// Computing and storing the time in one statement leaves no gap between read and write in which a
// concurrent revocation could be lost. With 100 stored, an `at` of 100 or 50 gives 101, and 200
// gives 200.
constexpr const char* kRevokeTokens =
    R"(UPDATE "user" SET tokens_revoked_at = GREATEST(tokens_revoked_at + 1, $1) WHERE )"
    R"(username = $2 )"
    R"(RETURNING tokens_revoked_at)";

errors::Result<std::int64_t> UserRepository::RevokeTokens(const std::string& username,
                                                          std::int64_t at) const {
  return pool_->QueryValue<std::int64_t>(kRevokeTokens, {at, username});
}

}  // namespace repositories
