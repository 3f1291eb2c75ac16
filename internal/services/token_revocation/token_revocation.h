#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "errors/errors.h"
#include "internal/repositories/user.h"
#include "internal/services/handler/admin/collaborators.h"
#include "sql/pool.h"

// Which access tokens still count. Signing out and changing the password void every token of the
// account issued until then: the account keeps that moment (the user table's tokens_revoked_at),
// and the access gate compares each token's issue time with it. Asking the database on every
// administrative request would cost a query each; the answers are kept in memory instead, and an
// instance that voids tokens tells the others over a PostgreSQL notification channel of its own
// (apart from the page cache's, whose listeners it would otherwise empty), on which each listens
// with a connection of its own and forgets the account named. Whenever listening starts (again),
// everything kept is forgotten, since a notification may have been missed meanwhile. A change
// made by hand in the database (an account deleted with psql) is seen once the kept answer is
// keep_for old.
namespace token_revocation {

inline constexpr const char* kChannel = "blog_token_revocation";

struct Settings {
  std::chrono::seconds keep_for{60};
  // Accounts remembered at most; beyond, everything kept is forgotten and asked again. Only
  // names of validly signed tokens and of successful sign-ins get here, so this is never met in
  // practice; it only bounds memory.
  std::size_t max_accounts = 1024;
  // Current time in whole seconds; the system clock when empty. Tests inject their own.
  std::function<std::int64_t()> now;
};

class Service final : public admin::TokenRevocations {
 public:
  // Starts listening (on a thread of its own, for the life of the service) and waits a few
  // seconds at most for the first LISTEN to be in force. A null pool gives a service for a single
  // instance: nothing is sent or heard.
  static std::shared_ptr<Service> Start(std::shared_ptr<const repositories::UserRepository> users,
                                        std::shared_ptr<sql::Pool> pool, sql::ConnectParams connect,
                                        Settings settings = {});
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // nullopt when no account has the name; otherwise the second up to which the account's tokens
  // are void (0: none ever were). Kept answers cost no query. A failed query is returned and not
  // kept.
  errors::Result<std::optional<std::int64_t>> RevokedAt(const std::string& username) const override;
  // The kept answer alone, when there is one young enough: never asks the database, so it may be
  // called where waiting is not allowed (the connection's loop). nullopt: ask RevokedAt.
  std::optional<std::optional<std::int64_t>> Kept(const std::string& username) const;
  // The same, always asked of the database (and then kept): for a sign-in, which has just found
  // the account and must not trust an older answer that it did not exist.
  errors::Result<std::optional<std::int64_t>> Refresh(const std::string& username) const override;

  // Voids every token of the account issued up to now (see UserRepository::RevokeTokens), here at
  // once and on the other instances a moment later. Returns the second now stored, up to which
  // tokens are void; sql::ErrNoRows when no account has the name. A
  // failed notification is logged: the revocation itself is stored, and the other instances see
  // it once their kept answer is keep_for old or they listen again.
  errors::Result<std::int64_t> RevokeAll(const std::string& username) const override;

 private:
  struct State;
  explicit Service(std::unique_ptr<State> state);
  errors::Result<std::optional<std::int64_t>> Look(const std::string& username,
                                                   bool kept_will_do) const;
  std::unique_ptr<State> state_;
};

}  // namespace token_revocation
