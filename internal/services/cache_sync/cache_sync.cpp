/*
 * Ties a local page cache to a PostgreSQL channel. FlushAll sends this instance's id as the
 * payload, and the listener's callback empties the cache for a payload that carries another id.
 * One State owns cache, pool and listener; without a pool there is no listener and nothing is
 * sent.
 */
#include "internal/services/cache_sync/cache_sync.h"

#include <chrono>
#include <utility>

#include "log/log.h"
#include "pgnotify/instance_id.h"
#include "pgnotify/listener.h"

namespace cache_sync {
namespace {

constexpr std::chrono::seconds kFirstListenWait{6};

}  // namespace

struct Service::State {
  std::shared_ptr<cache::Service> cache;
  std::shared_ptr<sql::Pool> pool;
  std::string instance = pgnotify::NewInstanceId();
  // Last: its thread calls into the members above, so it stops before they go.
  std::unique_ptr<pgnotify::Listener> listener;
};

Service::Service(std::unique_ptr<State> state) : state_(std::move(state)) {}
Service::~Service() = default;

std::shared_ptr<Service> Service::Start(std::shared_ptr<cache::Service> cache,
                                        std::shared_ptr<sql::Pool> pool,
                                        sql::ConnectParams connect) {
  auto state = std::make_unique<State>();
  state->cache = std::move(cache);
  state->pool = std::move(pool);
  if (state->pool != nullptr) {
    pgnotify::Settings settings;
    settings.connect = std::move(connect);
    settings.channel = kChannel;
    settings.application_name = "blog page cache listener";
    // A plain pointer is enough for the callbacks: State holds the cache for longer than the
    // listener that calls them.
    auto* cache_ptr = state->cache.get();
    const std::string instance = state->instance;
    pgnotify::Callbacks callbacks;
    callbacks.on_notify = [cache_ptr, instance](std::string_view sender) {
      if (sender != instance) cache_ptr->FlushAll();
    };
    callbacks.on_listening = [cache_ptr] { cache_ptr->FlushAll(); };
    callbacks.on_problem = [](std::string_view text) { logging::Line(text); };
    // Listening before the first request is served keeps the start-up flush from emptying a
    // cache that pages have already filled.
    state->listener =
        pgnotify::StartListening(std::move(settings), std::move(callbacks), kFirstListenWait);
  }
  return std::shared_ptr<Service>(new Service(std::move(state)));
}

void Service::FlushAll() {
  // The local flush does not depend on the database, so it comes first and stands even when the
  // notification fails.
  state_->cache->FlushAll();
  if (state_->pool == nullptr) return;
  // The function form takes channel and payload as bound parameters, which a NOTIFY statement
  // cannot.
  auto notified = state_->pool->Exec("SELECT pg_notify($1, $2)", {kChannel, state_->instance});
  if (!notified)
    logging::Line("page cache: other instances not told of a change: " + notified.error().Text());
}

}  // namespace cache_sync
