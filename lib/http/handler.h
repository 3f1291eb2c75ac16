#pragma once

#include <cstddef>
#include <functional>

#include "errors/errors.h"
#include "http/context.h"

// The shapes of request code. A handler completes the response and returns an empty status, or
// returns an error for the central error handler. A middleware stage (or a route's gate) either
// completes the response itself or calls `next` and returns what it returns: stages wrap each
// other like the layers of an onion, so a stage sees the response after every later stage ran.
namespace http {

using Handler = std::function<errors::Status(Context&)>;

// Where a route's chain runs.
//  - kWorkerPool: on the worker pool, where a handler may block (database, bcrypt, mail).
//  - kConnectionFirst: first on the connection's own I/O thread, which saves two thread switches
//    for requests that can be answered from memory (a page-cache hit). There the handler must not
//    wait for anything: Context::MayBlock() is false, and a handler that would have to wait
//    returns Offload() instead. Any other failure there is treated the same way. The request then
//    runs again from the first stage on the worker pool, with a fresh response, no request-local
//    values and the error handler as usual (Context::Offloaded() tells that run apart). The stages
//    and gates in front of such a route may therefore run twice for one request: they must only
//    count or remember what completes (a response that succeeded), or look at Offloaded().
enum class Execution { kWorkerPool, kConnectionFirst };

// What a handler returns, on the I/O thread, instead of blocking (see Execution).
errors::Error Offload();

// Runs the rest of the chain after the calling stage.
class Next {
 public:
  class Chain {
   public:
    virtual errors::Status Run(Context& context, std::size_t index) const = 0;

   protected:
    ~Chain() = default;
  };

  Next(const Chain& chain, Context& context, std::size_t index)
      : chain_(&chain), context_(&context), index_(index) {}

  errors::Status operator()() const { return chain_->Run(*context_, index_); }

 private:
  const Chain* chain_;
  Context* context_;
  std::size_t index_;
};

using Middleware = std::function<errors::Status(Context&, const Next&)>;

// Receives every error of a request. Its own failure makes the framework answer 500 with the
// plain text "Internal Server Error" (when no body was written).
using ErrorHandler = std::function<errors::Status(Context&, const errors::Error&)>;

}  // namespace http
