/*
 * Puts the propagation macros through one success and one failure each, in plain functions and in
 * coroutines. A Source holds the Result to propagate and counts how often it is asked for it, and
 * small functions apply one macro each to it. RunMacro picks the function by a text and brings
 * every outcome to the same Result of int, so a single loop can check all of them alike.
 */
#include "errors/propagate.h"

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <memory>
#include <string>

#include "errors/errors.h"

namespace {

// Counts how often the propagated expression ran and how the error left it: a copy would leave the
// source's text in place, a move empties the source.
struct Source {
  int calls = 0;
  errors::Result<std::unique_ptr<int>> result;

  // The cast alone moves nothing: the Result is emptied when the macro's hidden temporary is
  // constructed from it. The unique_ptr cannot be copied, so a copying macro would not compile.
  errors::Result<std::unique_ptr<int>>&& Take() {
    ++calls;
    return std::move(result);
  }
  // Hands out the member itself, so the macro's move of the error reaches this object and the test
  // can see it afterwards.
  errors::Result<std::unique_ptr<int>>& Peek() {
    ++calls;
    return result;
  }
};

errors::Status CheckOnly(Source& source) {
  RETURN_IF_ERROR(source.Peek());
  return {};
}

errors::Result<int> Unwrap(Source& source) {
  ASSIGN_OR_RETURN(auto value, source.Take());
  return *value;
}

errors::Result<int> UnwrapIntoExisting(Source& source) {
  std::unique_ptr<int> value;
  ASSIGN_OR_RETURN(value, source.Take());
  return *value;
}

boost::asio::awaitable<errors::Status> CoCheckOnly(Source& source) {
  CO_RETURN_IF_ERROR(source.Peek());
  co_return errors::Status{};
}

boost::asio::awaitable<errors::Result<int>> CoUnwrap(Source& source) {
  CO_ASSIGN_OR_RETURN(auto value, source.Take());
  co_return *value;
}

template <class T>
T RunCoroutine(boost::asio::awaitable<T> coroutine) {
  // run() returns once the coroutine has finished, so the future is ready by then. Calling get()
  // first would block the only thread that drives the loop.
  boost::asio::io_context loop;
  auto done = boost::asio::co_spawn(loop, std::move(coroutine), boost::asio::use_future);
  loop.run();
  return done.get();
}

// Gives a Status the value 7 that the successful Source holds, so the macros without a value meet
// the same expectation.
errors::Result<int> SevenUnlessFailed(const errors::Status& status) {
  if (!status) return std::unexpected(status.error());
  return 7;
}

errors::Result<int> RunMacro(const std::string& how, Source& source) {
  if (how == "RETURN_IF_ERROR") return SevenUnlessFailed(CheckOnly(source));
  if (how == "ASSIGN_OR_RETURN") return Unwrap(source);
  if (how == "ASSIGN_OR_RETURN existing") return UnwrapIntoExisting(source);
  if (how == "CO_RETURN_IF_ERROR") return SevenUnlessFailed(RunCoroutine(CoCheckOnly(source)));
  return RunCoroutine(CoUnwrap(source));
}

TEST(Propagate, ValuePassesThroughAndErrorLeavesMovedAndUnchanged) {
  const errors::Error failure(std::make_error_code(std::errc::timed_out), "timed out");
  for (const std::string how : {"RETURN_IF_ERROR", "ASSIGN_OR_RETURN", "ASSIGN_OR_RETURN existing",
                                "CO_RETURN_IF_ERROR", "CO_ASSIGN_OR_RETURN"}) {
    SCOPED_TRACE(how);

    // A fresh Source per macro and outcome starts its count at zero, so exactly one call means one
    // evaluation.
    Source ok{.result = std::make_unique<int>(7)};
    EXPECT_EQ(RunMacro(how, ok), 7);
    EXPECT_EQ(ok.calls, 1);

    Source failing{.result = std::unexpected(failure)};
    const errors::Result<int> propagated = RunMacro(how, failing);
    ASSERT_FALSE(propagated.has_value());
    EXPECT_EQ(propagated.error(), failure);
    EXPECT_EQ(failing.calls, 1);
    // The source's error was moved from, not copied: its text is gone.
    ASSERT_FALSE(failing.result.has_value());
    EXPECT_TRUE(failing.result.error().Text().empty());
  }
}

}  // namespace
