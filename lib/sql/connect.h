#pragma once

#include <chrono>
#include <optional>

#include "errors/errors.h"
#include "sql/pg_handles.h"

namespace sql {

// The client library's notice processor: called with each notice, warning or unexpected error
// the server sends on the connection, the text ending in a line feed.
using NoticeProcessor = void (*)(void* context, const char* message);

// What PQconnectdbParams does (keywords and values as there, expand_dbname off), with `notices`
// installed before anything is read from the server: a notice of the start-up (a collation
// version warning, say) never reaches the library's default processor, which writes it to
// standard error without the log's stamp. The attempt ends with an error when `deadline` passes
// (none: no limit of its own) or when `wake_fd` (-1: none) becomes readable, so that a thread that
// is told to stop need not wait for it. The error's text is the library's message, trimmed.
errors::Result<ConnectionHandle> Connect(
    const char* const* keywords, const char* const* values, NoticeProcessor notices, void* context,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt, int wake_fd = -1);

}  // namespace sql
