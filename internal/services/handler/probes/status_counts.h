#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "http/handler.h"

// Counts the application's responses by status class (1xx to 5xx). Two hooks see every answer
// once: a middleware stage counts the requests its chain completes, and the wrapped error handler
// counts those that end in an error, with the status the error page got. Static files are served
// ahead of every middleware and are not counted.
namespace probes {

class StatusCounts {
 public:
  using ByClass = std::array<std::uint64_t, 5>;  // [0] is 1xx, ..., [4] is 5xx

  StatusCounts();

  http::Middleware Stage() const;
  http::ErrorHandler Counting(http::ErrorHandler inner) const;
  ByClass Snapshot() const;

 private:
  struct Counters;
  std::shared_ptr<Counters> counters_;
};

}  // namespace probes
