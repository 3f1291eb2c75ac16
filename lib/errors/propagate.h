#pragma once

#include <expected>
#include <utility>

// One spelling for "stop here and hand the error to my caller". Every function that returns a
// std::expected (errors::Result, errors::Status) propagates a failed call the same way: the error
// is moved out, never copied, and the failed expression is evaluated exactly once.
//
//   RETURN_IF_ERROR(WriteLine(line));            // a Status, or a Result whose value is unused
//   ASSIGN_OR_RETURN(auto reply, ReadReply());   // reply is the value, not the Result
//   CO_RETURN_IF_ERROR(co_await Flush());        // the same inside a coroutine
//   CO_ASSIGN_OR_RETURN(auto page, co_await Render());
//
// ASSIGN_OR_RETURN expands to more than one statement, so it cannot be the sole body of an if
// without braces, and at most one may stand on a source line (its hidden temporary is named after
// the line). The lhs is a declaration ("auto x") or an existing variable.

#define ERRORS_PROPAGATE_CONCAT_INNER(a, b) a##b
#define ERRORS_PROPAGATE_CONCAT(a, b) ERRORS_PROPAGATE_CONCAT_INNER(a, b)
#define ERRORS_PROPAGATE_TEMP ERRORS_PROPAGATE_CONCAT(errors_propagate_result_, __LINE__)

#define ERRORS_PROPAGATE_IF_ERROR(return_keyword, ...)                                  \
  do {                                                                                  \
    if (auto&& errors_propagate_checked_ = (__VA_ARGS__); !errors_propagate_checked_)   \
      return_keyword ::std::unexpected(::std::move(errors_propagate_checked_).error()); \
  } while (false)

#define ERRORS_PROPAGATE_ASSIGN(return_keyword, temp, lhs, ...)           \
  auto temp = (__VA_ARGS__);                                              \
  if (!temp) return_keyword ::std::unexpected(::std::move(temp).error()); \
  lhs = *::std::move(temp)

#define RETURN_IF_ERROR(...) ERRORS_PROPAGATE_IF_ERROR(return, __VA_ARGS__)
#define CO_RETURN_IF_ERROR(...) ERRORS_PROPAGATE_IF_ERROR(co_return, __VA_ARGS__)
#define ASSIGN_OR_RETURN(lhs, ...) \
  ERRORS_PROPAGATE_ASSIGN(return, ERRORS_PROPAGATE_TEMP, lhs, __VA_ARGS__)
#define CO_ASSIGN_OR_RETURN(lhs, ...) \
  ERRORS_PROPAGATE_ASSIGN(co_return, ERRORS_PROPAGATE_TEMP, lhs, __VA_ARGS__)
