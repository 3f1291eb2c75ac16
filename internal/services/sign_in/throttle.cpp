/*
 * Keeps two tallies of failures, one by account and client and one by account alone, and a list of
 * the clients that signed in to an account. Wait answers with the longer of the two waits, or with
 * the pair's alone for a listed client. Failed adds to both tallies; Succeeded clears only the
 * pair's and lists the client. The methods must build their keys alike, or failures would be
 * counted where Wait does not look.
 */
#include "internal/services/sign_in/throttle.h"

#include <openssl/sha.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "http/client_address.h"

namespace sign_in {
namespace {

// The digest is raw bytes, zeros possible, so the string takes its length explicitly.
std::string AccountKey(std::string_view account) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(account.data()), account.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

// The account's hash first: its length is fixed, so no two pairs share a key.
std::string PairKey(std::string_view account, std::string_view client) {
  return AccountKey(account) + http::LimitKey(client);
}

}  // namespace

struct Throttle::State {
  explicit State(const ThrottleSettings& settings)
      : settings(settings), per_client(settings.per_client), per_account(settings.per_account) {}

  ThrottleSettings settings;
  backoff::FailureBackoff per_client;
  backoff::FailureBackoff per_account;

  // Guards `known` alone; the backoffs are called without it.
  std::mutex mutex;
  // Account name -> the clients (limit keys) signed in from, the most recent last.
  std::map<std::string, std::deque<std::string>, std::less<>> known;

  bool Knows(std::string_view account, const std::string& client) {
    std::lock_guard lock(mutex);
    const auto it = known.find(account);
    return it != known.end() &&
           std::find(it->second.begin(), it->second.end(), client) != it->second.end();
  }

  void Remember(std::string_view account, std::string client) {
    std::lock_guard lock(mutex);
    auto it = known.find(account);
    if (it == known.end()) {
      // When full, a new account is not remembered and no older one gives way; its clients stay
      // subject to the account's wait.
      if (known.size() >= settings.known_accounts) return;
      it = known.emplace(std::string(account), std::deque<std::string>()).first;
    }
    std::deque<std::string>& clients = it->second;
    // Removing an earlier entry first keeps the list free of duplicates and moves a returning
    // client to the end, the last to be dropped.
    std::erase(clients, client);
    clients.push_back(std::move(client));
    while (clients.size() > settings.known_clients) clients.pop_front();
  }
};

Throttle::Throttle(ThrottleSettings settings) : state_(std::make_unique<State>(settings)) {}
Throttle::~Throttle() = default;

std::int64_t Throttle::Wait(std::string_view account, std::string_view client) const {
  const std::int64_t own = state_->per_client.Wait(PairKey(account, client));
  if (state_->Knows(account, http::LimitKey(client))) return own;
  return std::max(own, state_->per_account.Wait(AccountKey(account)));
}

void Throttle::Failed(std::string_view account, std::string_view client) const {
  state_->per_client.Failed(PairKey(account, client));
  state_->per_account.Failed(AccountKey(account));
}

// The account's own tally stays as it was: one good sign-in does not end the wait of unknown
// clients.
void Throttle::Succeeded(std::string_view account, std::string_view client) const {
  state_->per_client.Succeeded(PairKey(account, client));
  state_->Remember(account, http::LimitKey(client));
}

}  // namespace sign_in
