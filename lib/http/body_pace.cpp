#include "http/body_pace.h"

#include <algorithm>
#include <cstdint>

namespace http {

BodyPace::BodyPace(const Settings& settings, Clock::time_point start)
    : settings_(settings), start_(start) {}

BodyPace::Clock::time_point BodyPace::ReadDue(Clock::time_point now) const {
  Clock::time_point due =
      std::min(now + settings_.body_stall_timeout, start_ + settings_.body_timeout);
  if (settings_.body_min_rate != 0) {
    // What has arrived buys time at the minimum rate: the body falls behind it at the moment
    // the grace period plus that time has passed since its start.
    const std::chrono::milliseconds bought(
        static_cast<std::int64_t>(received_ * 1000 / settings_.body_min_rate));
    due = std::min(due, start_ + settings_.body_rate_grace + bought);
  }
  return due;
}

}  // namespace http
