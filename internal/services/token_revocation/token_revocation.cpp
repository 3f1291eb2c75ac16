/*
 * Answers from memory while a kept answer is young enough, otherwise from the user repository.
 * Callers and the listener's thread share State: Look and RevokeAll fill `kept`, notifications
 * empty it, all under one mutex that is never held during a query. The generation counter covers
 * the gap this leaves: Look notes it before its query and keeps the answer only if nothing was
 * forgotten or revoked meanwhile. RevokeAll stores first, then updates its own memory, then tells
 * the other instances.
 */
#include "internal/services/token_revocation/token_revocation.h"

#include <mutex>
#include <unordered_map>
#include <utility>

#include "errors/propagate.h"
#include "log/log.h"
#include "pgnotify/instance_id.h"
#include "pgnotify/listener.h"
#include "sql/errors.h"

namespace token_revocation {
namespace {

constexpr std::chrono::seconds kFirstListenWait{6};
// PostgreSQL refuses payloads of 8000 bytes and more; a longer name is announced as "forget
// everything", which is as correct and only costs the others a query per account.
constexpr std::size_t kLongestPayload = 7900;

std::int64_t SystemSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

struct Service::State {
  // An absent account is kept as an answer too, so repeated questions about it cost no query until
  // the entry is old.
  struct Kept {
    std::optional<std::int64_t> revoked_at;  // nullopt: no such account
    std::int64_t fetched_at = 0;
  };

  std::shared_ptr<const repositories::UserRepository> users;
  std::shared_ptr<sql::Pool> pool;
  Settings settings;
  // Opens each payload sent from here, so that Heard can recognise our own notifications, which
  // PostgreSQL delivers to the sender's listener as well.
  std::string instance = pgnotify::NewInstanceId();

  mutable std::mutex mutex;
  mutable std::unordered_map<std::string, Kept> kept;
  // Moves on with every forgetting, so that a query that was in flight meanwhile does not keep
  // the older answer it got.
  mutable std::uint64_t generation = 0;

  // Last: its thread calls into the members above, so it stops before they go.
  std::unique_ptr<pgnotify::Listener> listener;

  // The count moves even when the name is not kept, since a query for it may be running. It is one
  // count for all names, so an unrelated answer in flight is not kept either, at the cost of a
  // later query.
  void Forget(std::string_view username) const {
    std::lock_guard lock(mutex);
    kept.erase(std::string(username));
    ++generation;
  }

  void ForgetAll() const {
    std::lock_guard lock(mutex);
    kept.clear();
    ++generation;
  }

  // Lock held.
  void Keep(const std::string& username, std::optional<std::int64_t> revoked_at,
            std::int64_t now) const {
    // Overwriting a kept name adds no entry, so only a new name can trigger the clearing.
    if (kept.size() >= settings.max_accounts && !kept.contains(username)) kept.clear();
    kept[username] = Kept{revoked_at, now};
  }

  // A payload is "INSTANCE NAME", or "INSTANCE" alone for "forget everything".
  void Heard(std::string_view payload) const {
    // Only the first blank divides, so a name with blanks arrives whole; without one, substr takes
    // the entire payload as the instance.
    const std::size_t blank = payload.find(' ');
    if (payload.substr(0, blank) == instance) return;  // ours: already kept
    if (blank == std::string_view::npos) {
      ForgetAll();
    } else {
      Forget(payload.substr(blank + 1));
    }
  }

  void Announce(const std::string& username) const {
    if (pool == nullptr) return;
    std::string payload = instance + " " + username;
    if (payload.size() > kLongestPayload) payload = instance;
    auto notified = pool->Exec("SELECT pg_notify($1, $2)", {kChannel, payload});
    if (!notified) {
      logging::Line("token revocation: other instances not told: " + notified.error().Text());
    }
  }
};

Service::Service(std::unique_ptr<State> state) : state_(std::move(state)) {}
Service::~Service() = default;

std::shared_ptr<Service> Service::Start(std::shared_ptr<const repositories::UserRepository> users,
                                        std::shared_ptr<sql::Pool> pool, sql::ConnectParams connect,
                                        Settings settings) {
  auto state = std::make_unique<State>();
  state->users = std::move(users);
  state->pool = std::move(pool);
  state->settings = std::move(settings);
  if (!state->settings.now) state->settings.now = SystemSeconds;
  if (state->pool != nullptr) {
    pgnotify::Settings listen;
    listen.connect = std::move(connect);
    listen.channel = kChannel;
    listen.application_name = "blog token revocation listener";
    // The raw pointer stays good when `state` moves into the Service, as the State itself stays
    // where it is on the heap.
    const State* heard = state.get();
    pgnotify::Callbacks callbacks;
    callbacks.on_notify = [heard](std::string_view payload) { heard->Heard(payload); };
    callbacks.on_listening = [heard] { heard->ForgetAll(); };
    callbacks.on_problem = [](std::string_view text) { logging::Line(text); };
    state->listener =
        pgnotify::StartListening(std::move(listen), std::move(callbacks), kFirstListenWait);
  }
  return std::shared_ptr<Service>(new Service(std::move(state)));
}

std::optional<std::optional<std::int64_t>> Service::Kept(const std::string& username) const {
  const State& state = *state_;
  const std::int64_t now = state.settings.now();
  std::lock_guard lock(state.mutex);
  const auto it = state.kept.find(username);
  // With keep_for at 60, an answer fetched at second 100 serves up to 159 and no longer at 160.
  if (it == state.kept.end() || now - it->second.fetched_at >= state.settings.keep_for.count()) {
    return std::nullopt;
  }
  // Fills the outer optional even when revoked_at is nullopt, which keeps "no such account" apart
  // from "nothing kept".
  return it->second.revoked_at;
}

errors::Result<std::optional<std::int64_t>> Service::RevokedAt(const std::string& username) const {
  return Look(username, /*kept_will_do=*/true);
}

errors::Result<std::optional<std::int64_t>> Service::Refresh(const std::string& username) const {
  return Look(username, /*kept_will_do=*/false);
}

errors::Result<std::optional<std::int64_t>> Service::Look(const std::string& username,
                                                          bool kept_will_do) const {
  const State& state = *state_;
  const std::int64_t now = state.settings.now();
  if (kept_will_do) {
    if (auto kept = Kept(username)) return *kept;
  }
  // Must be read before the query; read afterwards, it could already include a revocation that the
  // query missed.
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(state.mutex);
    generation = state.generation;
  }
  std::optional<std::int64_t> revoked_at;
  auto stored = state.users->TokensRevokedAt(username);
  if (stored) {
    revoked_at = *stored;
  } else if (!stored.error().Is(sql::ErrNoRows)) {
    return errors::Fail(stored.error());
  }
  std::lock_guard lock(state.mutex);
  // An answer overtaken by a forgetting is still returned, only not kept, so the next question
  // asks again.
  if (state.generation == generation) state.Keep(username, revoked_at, now);
  return revoked_at;
}

errors::Result<std::int64_t> Service::RevokeAll(const std::string& username) const {
  const State& state = *state_;
  const std::int64_t now = state.settings.now();
  ASSIGN_OR_RETURN(auto stored, state.users->RevokeTokens(username, now));
  {
    std::lock_guard lock(state.mutex);
    // Without this step, a Look whose query ran before the update could put its older moment over
    // the one kept here.
    ++state.generation;
    state.Keep(username, stored, now);
  }
  // Comes after the store, or another instance could forget, ask again and keep the old moment.
  // The lock is already released, as this waits for the database.
  state.Announce(username);
  return stored;
}

}  // namespace token_revocation
