#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "errors/errors.h"
#include "sql/pg_handles.h"

namespace sql {

// Where and as whom to connect. Each value reaches the client library as a keyword of its own,
// so any value works, blanks, quotes and backslashes included; TLS is never used. An empty value
// leaves the client library's default.
struct ConnectParams {
  std::string user;
  std::string password;
  std::string dbname;
  std::string host;
  std::string port;
};

// A keyword of the client library and its value, for what a connection needs beyond
// ConnectParams (keepalives, a name in pg_stat_activity, ...).
struct ConnectOption {
  const char* keyword;
  const char* value;
};

// The client library's notice processor: called with each notice, warning or unexpected error
// the server sends on the connection, the text ending in a line feed.
using NoticeProcessor = void (*)(void* context, const char* message);

// What PQconnectdbParams does with the keywords of `params`, sslmode "disable" and then
// `options`, in that order (each value a keyword of its own, never a connection string, and
// expand_dbname off: no value is ever read as another keyword), with `notices` installed before
// anything is read from the server: a notice of the start-up (a collation version warning, say)
// never reaches the library's default processor, which writes it to standard error without the
// log's stamp. The attempt ends with an error when `deadline` passes (none: no limit of its own)
// or when `wake_fd` (-1: none) becomes readable, so that a thread that is told to stop need not
// wait for it. The error's text is the library's message, trimmed.
errors::Result<ConnectionHandle> Connect(
    const ConnectParams& params, std::span<const ConnectOption> options, NoticeProcessor notices,
    void* context, std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
    int wake_fd = -1);

}  // namespace sql
