#include "pgnotify/listener.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>
#include <utility>

#include "sql/connect.h"

namespace pgnotify {
namespace {

constexpr std::chrono::seconds kConnectTimeout{5};

using Connection = sql::ConnectionHandle;

// The client library's messages run over several lines ("server closed the connection
// unexpectedly\n\tThis probably means..."); a problem report is one line.
std::string OneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string Message(PGconn* conn) { return OneLine(PQerrorMessage(conn)); }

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

  // The server's last words on the connection (notably the FATAL of a terminated backend, which
  // arrives as a notice before the connection closes); they go into the problem's report instead
  // of to standard error.
  std::string last_notice;

  static void KeepNotice(void* state, const char* message) {
    static_cast<State*>(state)->last_notice = OneLine(message == nullptr ? "" : message);
  }

  void Problem(const std::string& text) {
    std::string notice = std::exchange(last_notice, {});
    if (in_trouble) return;
    in_trouble = true;
    if (!callbacks.on_problem) return;
    std::string report = "listening on " + settings.channel + " failed: ";
    if (!notice.empty() && notice != text) report += notice + "; ";
    callbacks.on_problem(report + text);
  }

  // Connects and issues LISTEN; null (after reporting) when either fails.
  Connection Open() {
    // The keepalives find a peer that vanished without closing the connection, which an idle
    // listener would otherwise wait for forever.
    const sql::ConnectOption options[] = {{"keepalives", "1"},
                                          {"keepalives_idle", "30"},
                                          {"keepalives_interval", "10"},
                                          {"keepalives_count", "3"},
                                          {"application_name", settings.application_name.c_str()}};
    // The notices go to this object from the first byte on; the stop request cuts the attempt.
    auto connected = sql::Connect(settings.connect, options, &State::KeepNotice, this,
                                  std::chrono::steady_clock::now() + kConnectTimeout, wake_fd);
    if (!connected) {
      Problem(OneLine(connected.error().Text()));
      return nullptr;
    }
    Connection conn = std::move(*connected);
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
      last_notice.clear();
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

std::unique_ptr<Listener> StartListening(Settings settings, Callbacks callbacks,
                                         std::chrono::milliseconds first_listen_wait) {
  auto first_listen = std::make_shared<std::promise<void>>();
  auto listening = first_listen->get_future();
  callbacks.on_listening = [each = std::move(callbacks.on_listening), first_listen,
                            told = false]() mutable {
    if (each) each();
    if (!std::exchange(told, true)) first_listen->set_value();
  };
  auto listener = std::make_unique<Listener>(std::move(settings), std::move(callbacks));
  listening.wait_for(first_listen_wait);
  return listener;
}

}  // namespace pgnotify
