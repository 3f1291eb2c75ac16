#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "http/handler.h"

// A fixed-window rate limiter keyed by the client's address (Context::ClientAddress: the TCP
// peer, or behind a trusted proxy the address it forwards; an IPv6 client counts by its /64, see
// LimitKey). Each address may make `max` requests per window; the window starts with the first
// request after the previous one ended. Entries are dropped `window` after their last update, so
// memory stays bounded by the addresses seen in one window.
namespace http {

struct RateLimiterSettings {
  std::int64_t max = 10;
  std::chrono::seconds window = std::chrono::seconds(30);
  // Current time in whole seconds; the system clock when empty. Tests inject their own.
  std::function<std::int64_t()> now;
};

class RateLimiter {
 public:
  explicit RateLimiter(RateLimiterSettings settings);

  // A gate sharing this limiter's table (it keeps the table alive): counts the request; beyond
  // the limit answers 429 "Too Many Requests" with Retry-After, otherwise runs the rest of the
  // chain and then sets X-RateLimit-Limit, X-RateLimit-Remaining and X-RateLimit-Reset.
  Middleware Gate() const;

  // Entries held right now (after dropping the expired ones).
  std::size_t Entries() const;

 private:
  struct Table;
  std::shared_ptr<Table> table_;
};

}  // namespace http
