#pragma once

// Internal to the framework: how long the engine waits for the next bytes of a request body.
// A stall deadline alone would let a body that brings one byte a minute hold its connection for
// ever, so the whole body has a deadline, and after a grace period it must keep a minimum average
// rate (see Settings).
#include <chrono>
#include <cstddef>

#include "http/settings.h"

namespace http {

class BodyPace {
 public:
  using Clock = std::chrono::steady_clock;

  // For a body whose first byte is awaited from `start` on.
  BodyPace(const Settings& settings, Clock::time_point start);

  void Received(std::size_t bytes) { received_ += bytes; }

  // When a read of the body that starts at `now` must have brought something: after the stall
  // time-out, at the body's deadline, or when the bytes received so far fall below the minimum
  // rate, whichever comes first.
  Clock::time_point ReadDue(Clock::time_point now) const;

 private:
  const Settings& settings_;
  Clock::time_point start_;
  std::size_t received_ = 0;
};

}  // namespace http
