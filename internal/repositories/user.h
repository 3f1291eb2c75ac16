#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "errors/errors.h"
#include "internal/models/user.h"
#include "internal/services/handler/admin/collaborators.h"
#include "sql/pool.h"

namespace repositories {

// Reads and writes the user table ("user", quoted: the name is reserved), one fixed statement
// per operation. Passwords arrive and leave as bcrypt hashes, stored unchanged.
class UserRepository final : public admin::UserRepository {
 public:
  explicit UserRepository(std::shared_ptr<sql::Pool> pool) : pool_(std::move(pool)) {}

  // The user with exactly this name (letter case included); sql::ErrNoRows when there is none.
  errors::Result<models::User> Get(const std::string& username) const override;
  // Inserts a user; the times take the columns' defaults. Returns the new id.
  errors::Result<std::int64_t> Add(const std::string& username,
                                   const std::string& password_hash) const;
  // Stores the hash and sets updated_at to the database's clock; an unknown id changes nothing.
  errors::Status UpdatePassword(std::int64_t id, const std::string& password_hash) const override;

  // The second (since the Unix epoch) up to which the account's access tokens are void, 0 when
  // none ever were; sql::ErrNoRows when no account has the name.
  errors::Result<std::int64_t> TokensRevokedAt(const std::string& username) const;
  // Voids the account's tokens issued up to the second `at`, or up to the second after the one
  // stored if that is later: a token issued after the previous revocation within its own second
  // counts as issued in the next one (auth::Service::IssueToken), and this one must void it too.
  // The time never moves back. Returns the time now stored; sql::ErrNoRows when no account has
  // the name.
  errors::Result<std::int64_t> RevokeTokens(const std::string& username, std::int64_t at) const;

 private:
  std::shared_ptr<sql::Pool> pool_;
};

std::shared_ptr<UserRepository> InitUserRepository(std::shared_ptr<sql::Pool> pool);

}  // namespace repositories
