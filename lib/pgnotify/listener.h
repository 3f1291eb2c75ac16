#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "sql/pool.h"

// Listens on one PostgreSQL notification channel over a connection of its own, on a thread of
// its own, for the life of the object. The connection is re-established after any failure (a
// database restart, a terminated backend, a network outage found by TCP keepalives), waiting
// longer after each failed attempt up to a limit. Notifications sent while no connection was
// listening are lost, so on_listening runs after every successful LISTEN, the first included:
// a consumer that keeps derived state drops it there.
namespace pgnotify {

struct Settings {
  sql::ConnectParams connect;
  std::string channel;
  // Shown in pg_stat_activity, so that an operator can tell this connection from the pool's.
  std::string application_name = "notification listener";
  std::chrono::milliseconds first_retry = std::chrono::milliseconds(200);
  std::chrono::milliseconds longest_retry = std::chrono::seconds(10);
};

struct Callbacks {
  std::function<void(std::string_view payload)> on_notify;
  std::function<void()> on_listening;
  // Once when listening stops working and once when it works again, never once per attempt.
  std::function<void(std::string_view text)> on_problem;
};

class Listener {
 public:
  Listener(Settings settings, Callbacks callbacks);
  // Stops the thread and waits for it (at most one connection attempt, bounded by a time-out).
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Starts a listener and waits up to `first_listen_wait` for its first LISTEN, so that a consumer
// that drops its derived state on every LISTEN does not drop what it built after starting. If the
// database does not answer in that time, the listener keeps trying on its own.
std::unique_ptr<Listener> StartListening(Settings settings, Callbacks callbacks,
                                         std::chrono::milliseconds first_listen_wait);

}  // namespace pgnotify
