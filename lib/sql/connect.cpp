/*
 * Opens a PostgreSQL connection through libpq's non-blocking calls, so that a deadline or a second
 * descriptor can end the attempt. Connect starts it, then alternates between waiting in poll for
 * what libpq asked for and letting PQconnectPoll take the next step. The handle owns the
 * connection throughout, so each early return closes it.
 */
#include "sql/connect.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace sql {
namespace {

// Copies the text, which for PQerrorMessage belongs to the connection and would not outlive it.
std::string Trimmed(const char* message) {
  std::string text = message == nullptr ? "" : message;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Milliseconds until the deadline for poll: -1 without one, never below 0.
int PollTimeout(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!deadline) return -1;
  // Rounds up: with 0.4 ms left, rounding down would give 0 and end the attempt before its
  // deadline.
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 1'000'000'000));
}

}  // namespace

errors::Result<ConnectionHandle> Connect(
    const ConnectParams& params, std::span<const ConnectOption> options, NoticeProcessor notices,
    void* context, std::optional<std::chrono::steady_clock::time_point> deadline, int wake_fd) {
  std::vector<const char*> keywords = {"user", "password", "dbname", "host", "port", "sslmode"};
  std::vector<const char*> values = {params.user.c_str(),   params.password.c_str(),
                                     params.dbname.c_str(), params.host.c_str(),
                                     params.port.c_str(),   "disable"};
  for (const ConnectOption& option : options) {
    keywords.push_back(option.keyword);
    values.push_back(option.value);
  }
  // libpq finds the end of both arrays by a null keyword.
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  ConnectionHandle conn(PQconnectStartParams(keywords.data(), values.data(), /*expand_dbname=*/0));
  if (conn == nullptr) return errors::Fail("out of memory opening a connection");
  PQsetNoticeProcessor(conn.get(), notices, context);
  if (PQstatus(conn.get()) == CONNECTION_BAD) {
    return errors::Fail(Trimmed(PQerrorMessage(conn.get())));
  }
  // The library's own loop, as its documentation gives it: start as if it asked to write.
  PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
  for (;;) {
    if (polling == PGRES_POLLING_OK) return conn;
    if (polling == PGRES_POLLING_FAILED) return errors::Fail(Trimmed(PQerrorMessage(conn.get())));
    const short wanted = polling == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    // The socket is asked for in every round, because libpq may change it between steps, as when
    // it tries another address.
    pollfd fds[2] = {{PQsocket(conn.get()), wanted, 0}, {wake_fd, POLLIN, 0}};
    const int ready = poll(fds, wake_fd >= 0 ? 2 : 1, PollTimeout(deadline));
    if (ready < 0) {
      // A signal is no failure: the wait starts again with the time that is left.
      if (errno == EINTR) continue;
      return errors::Fail(std::string("poll: ") + std::strerror(errno));
    }
    if (ready == 0) return errors::Fail("timeout expired");
    // Looked at before the next step, so a request to stop wins even when the socket is ready too.
    if (wake_fd >= 0 && fds[1].revents != 0) return errors::Fail("connection attempt abandoned");
    polling = PQconnectPoll(conn.get());
  }
}

}  // namespace sql
