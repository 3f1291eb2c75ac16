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
