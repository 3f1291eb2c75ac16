#include "pgnotify/listener.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>

namespace pgnotify {
namespace {

struct ConnectionCloser {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;

std::string Message(PGconn* conn) {
  std::string text = PQerrorMessage(conn);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

struct Listener::State {
  Settings settings;
  Callbacks callbacks;
  int wake_fd = -1;
  std::atomic<bool> stopping{false};
  bool in_trouble = false;
  std::thread thread;

  // Waits for the timeout or the stop request; false when stopping.
  bool Pause(std::chrono::milliseconds timeout) {
    pollfd wake{wake_fd, POLLIN, 0};
    poll(&wake, 1, static_cast<int>(timeout.count()));
    return !stopping.load();
  }

  void Problem(const std::string& text) {
    if (in_trouble) return;
    in_trouble = true;
    if (callbacks.on_problem)
      callbacks.on_problem("listening on " + settings.channel + " failed: " + text);
  }

  // Connects and issues LISTEN; null (after reporting) when either fails.
  Connection Open() {
    const sql::ConnectParams& p = settings.connect;
    // Separate keywords, never a connection string. The keepalives find a peer that vanished
    // without closing the connection, which an idle listener would otherwise wait for forever.
    const char* const keywords[] = {"user",
                                    "password",
                                    "dbname",
                                    "host",
                                    "port",
                                    "sslmode",
                                    "connect_timeout",
                                    "keepalives",
                                    "keepalives_idle",
                                    "keepalives_interval",
                                    "keepalives_count",
                                    "application_name",
                                    nullptr};
    const char* const values[] = {p.user.c_str(),
                                  p.password.c_str(),
                                  p.dbname.c_str(),
                                  p.host.c_str(),
                                  p.port.c_str(),
                                  "disable",
                                  "5",
                                  "1",
                                  "30",
                                  "10",
                                  "3",
                                  settings.application_name.c_str(),
                                  nullptr};
    Connection conn(PQconnectdbParams(keywords, values, 0));
    if (conn == nullptr || PQstatus(conn.get()) != CONNECTION_OK) {
      Problem(conn ? Message(conn.get()) : "out of memory");
      return nullptr;
    }
    char* channel =
        PQescapeIdentifier(conn.get(), settings.channel.data(), settings.channel.size());
    if (channel == nullptr) {
      Problem(Message(conn.get()));
      return nullptr;
    }
    std::string statement = std::string("LISTEN ") + channel;
    PQfreemem(channel);
    PGresult* result = PQexec(conn.get(), statement.c_str());
    bool listening = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!listening) {
      Problem(Message(conn.get()));
      return nullptr;
    }
    return conn;
  }

  // Delivers notifications until the connection fails or the object stops.
  void Listen(PGconn* conn) {
    while (!stopping.load()) {
      pollfd fds[2] = {{PQsocket(conn), POLLIN, 0}, {wake_fd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
      if (PQconsumeInput(conn) == 0 || PQstatus(conn) != CONNECTION_OK) {
        Problem(Message(conn));
        return;
      }
      while (PGnotify* notify = PQnotifies(conn)) {
        std::string payload = notify->extra ? notify->extra : "";
        PQfreemem(notify);
        if (callbacks.on_notify) callbacks.on_notify(payload);
      }
    }
  }

  void Run() {
    std::chrono::milliseconds retry = settings.first_retry;
    while (!stopping.load()) {
      Connection conn = Open();
      if (conn == nullptr) {
        if (!Pause(retry)) return;
        retry = std::min(retry * 2, settings.longest_retry);
        continue;
      }
      retry = settings.first_retry;
      if (in_trouble) {
        in_trouble = false;
        if (callbacks.on_problem)
          callbacks.on_problem("listening on " + settings.channel + " again");
      }
      if (callbacks.on_listening) callbacks.on_listening();
      Listen(conn.get());
    }
  }
};

Listener::Listener(Settings settings, Callbacks callbacks) : state_(std::make_unique<State>()) {
  state_->settings = std::move(settings);
  state_->callbacks = std::move(callbacks);
  state_->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  state_->thread = std::thread([state = state_.get()] { state->Run(); });
}

Listener::~Listener() {
  state_->stopping.store(true);
  std::uint64_t one = 1;
  [[maybe_unused]] auto written = write(state_->wake_fd, &one, sizeof one);
  state_->thread.join();
  close(state_->wake_fd);
}

}  // namespace pgnotify
