#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "backoff/failure_backoff.h"
#include "internal/services/handler/admin/collaborators.h"

// The throttle of failed sign-ins, built so that a stranger's failures cost the stranger and not
// the author. Two growing waits (backoff::FailureBackoff) stand before every password check:
//
//  - per account and client address: after a few wrong passwords for an account, that client
//    waits longer and longer before its next one for that account is even checked. A stranger
//    guessing from one address slows only himself; the author at another address is untouched.
//  - per account, over all addresses: a stranger who hops between addresses gets the free
//    failures of each, so the account counts all its failures too, and beyond a larger number
//    the addresses it does not know wait, all of them together, as one client would. The ones
//    it knows, where somebody signed in to it before, are not held back by this wait: a botnet
//    cannot lock the author out of an address the author has used, only delay a first sign-in
//    from a new one until the flood ends.
//
// A success clears that client's failures for the account and makes the client known to it.
// Clients are counted by http::LimitKey (an IPv6 network by its /64). Accounts are counted by a
// hash of their name, so that names of any length, existing or not, cost the same small entry
// and an unknown name is throttled exactly as a known one is (the answer tells nothing). All of
// it lives in process memory: a restart forgets it, and each instance counts on its own.
namespace sign_in {

struct ThrottleSettings {
  backoff::Settings per_client = {.free_failures = 5,
                                  .first_wait = std::chrono::seconds(1),
                                  .longest_wait = std::chrono::minutes(15),
                                  .forget_after = std::chrono::hours(1),
                                  .max_keys = 65536,
                                  .now = {}};
  backoff::Settings per_account = {.free_failures = 50,
                                   .first_wait = std::chrono::seconds(1),
                                   .longest_wait = std::chrono::minutes(15),
                                   .forget_after = std::chrono::hours(1),
                                   .max_keys = 16384,
                                   .now = {}};
  // Clients remembered per account as ones it was signed in from (the most recent ones), and
  // accounts remembered so; only successful sign-ins add to them.
  std::size_t known_clients = 16;
  std::size_t known_accounts = 64;
};

// Safe for concurrent use.
class Throttle final : public admin::SignInThrottle {
 public:
  explicit Throttle(ThrottleSettings settings = {});
  ~Throttle();
  Throttle(const Throttle&) = delete;
  Throttle& operator=(const Throttle&) = delete;

  // Seconds this client must wait before a password for the account may be checked; 0: now.
  std::int64_t Wait(std::string_view account, std::string_view client) const override;
  // A wrong password (or an unknown account) that was checked.
  void Failed(std::string_view account, std::string_view client) const override;
  // The right password: the client starts afresh for the account and becomes known to it.
  void Succeeded(std::string_view account, std::string_view client) const override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace sign_in
