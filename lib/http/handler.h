#pragma once

#include <utility>  // before Asio: its headers use std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <functional>

#include "errors/errors.h"
#include "http/context.h"

// The shapes of request code. Every stage, gate and handler of a request is a coroutine that runs
// once, on the connection's own event loop; whatever may block (the database, bcrypt, mail) is
// awaited on the worker pool with Context::Blocking. A handler completes the response and returns
// an empty status, or returns an error for the central error handler. A middleware stage (or a
// route's gate) either completes the response itself or awaits `next` and returns what it
// returns: stages wrap each other like the layers of an onion, so a stage sees the response after
// every later stage ran.
namespace http {

using Task = boost::asio::awaitable<errors::Status>;

// A handler written as a coroutine on the connection's loop: it must not block, and awaits
// Context::Blocking for whatever may.
using AsyncHandler = std::function<Task(Context&)>;

// A handler written as a plain function that may block anywhere: registered as it is, it runs
// whole on the worker pool (see OnWorkerPool).
using Handler = std::function<errors::Status(Context&)>;

// The one adapter between the two: runs `handler` on the worker pool and resumes on the
// connection's loop.
AsyncHandler OnWorkerPool(Handler handler);

// Runs the rest of the chain after the calling stage. A small value, valid while the request is.
class Next {
 public:
  class Chain {
   public:
    virtual Task Run(Context& context, std::size_t index) const = 0;

   protected:
    ~Chain() = default;
  };

  Next(const Chain& chain, Context& context, std::size_t index)
      : chain_(&chain), context_(&context), index_(index) {}

  Task operator()() const { return chain_->Run(*context_, index_); }

 private:
  const Chain* chain_;
  Context* context_;
  std::size_t index_;
};

// A stage takes its Next by value: its coroutine keeps the copy in its own frame, while the
// caller's would be gone before the coroutine first runs (a reference parameter would dangle).
using Middleware = std::function<Task(Context&, Next)>;

// Receives every error of a request, on the worker pool (it may render, query and queue mail).
// Its own failure makes the framework answer 500 with the plain text "Internal Server Error"
// (when no body was written).
using ErrorHandler = std::function<errors::Status(Context&, const errors::Error&)>;

}  // namespace http
