#pragma once

// Test support: whether a parser's cost grows in proportion to its input. Time is the CPU time of
// the calling thread, not the wall clock, and the least of a few runs, so that other load on the
// machine, interrupts and first-touch page faults do not count; what is judged is a ratio of two
// such times, never a figure in seconds.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace http::testing {

inline std::chrono::nanoseconds ThreadCpuNow() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// The least CPU time of `tries` runs of `run`.
inline std::chrono::nanoseconds LeastCpuTime(const std::function<void()>& run, int tries = 3) {
  auto least = std::chrono::nanoseconds::max();
  for (int i = 0; i < tries; ++i) {
    const auto start = ThreadCpuNow();
    run();
    least = std::min(least, ThreadCpuNow() - start);
  }
  return least;
}

// An input made of a fixed head, `count` copies of a unit and a fixed tail: the shape in which
// an attacker scales a body up.
struct RepeatedInput {
  std::string head;
  std::string unit;
  std::string tail;

  std::string Make(std::size_t count) const {
    std::string input = head;
    input.reserve(head.size() + unit.size() * count + tail.size());
    for (std::size_t i = 0; i < count; ++i) input += unit;
    return input + tail;
  }
};

// How much more time per byte `parse` takes on the input with `factor` times as many units as
// with `count`: about 1 (or less) for a parser linear in its input, about `factor` for a
// quadratic one.
inline double PerByteGrowth(const RepeatedInput& shape, std::size_t count, std::size_t factor,
                            const std::function<void(std::string_view)>& parse) {
  const std::string small = shape.Make(count);
  const std::string large = shape.Make(count * factor);
  const auto small_time = LeastCpuTime([&] { parse(small); });
  const auto large_time = LeastCpuTime([&] { parse(large); });
  // A floor of one microsecond: a parse that stops at once is not made "slower" by timer grain.
  const double small_ns = std::max<double>(1000.0, static_cast<double>(small_time.count()));
  const double large_ns = std::max<double>(1000.0, static_cast<double>(large_time.count()));
  return (large_ns / static_cast<double>(large.size())) /
         (small_ns / static_cast<double>(small.size()));
}

}  // namespace http::testing
