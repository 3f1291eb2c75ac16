/*
 * Counts responses by status class. The middleware counts requests that succeed and the wrapped
 * error handler those that fail, so both must be installed. They share one set of counters with
 * Snapshot.
 */
#include "internal/services/handler/probes/status_counts.h"

#include <utility>

namespace probes {

struct StatusCounts::Counters {
  std::array<std::atomic<std::uint64_t>, 5> by_class{};

  void Count(int status) {
    // 204 gives index 1, the 2xx class. Statuses outside 100 to 599 are ignored.
    int index = status / 100 - 1;
    if (index < 0 || index >= static_cast<int>(by_class.size())) return;
    by_class[static_cast<std::size_t>(index)].fetch_add(1, std::memory_order_relaxed);
  }
};

// Shared ownership lets the middleware and error handler outlive this object.
StatusCounts::StatusCounts() : counters_(std::make_shared<Counters>()) {}

http::Middleware StatusCounts::Stage() const {
  return [counters = counters_](http::Context& ctx, http::Next next) -> http::Task {
    errors::Status status = co_await next();
    // An error is counted by the error handler once its page has a status.
    if (status) counters->Count(ctx.Status());
    co_return status;
  };
}

http::ErrorHandler StatusCounts::Counting(http::ErrorHandler inner) const {
  return [counters = counters_, inner = std::move(inner)](http::Context& ctx,
                                                          const errors::Error& error) {
    errors::Status handled = inner(ctx, error);
    // A failing error handler leaves the framework's own 500.
    counters->Count(handled ? ctx.Status() : 500);
    return handled;
  };
}

StatusCounts::ByClass StatusCounts::Snapshot() const {
  ByClass snapshot{};
  // Each counter is read separately, so requests finishing meanwhile may show in some classes
  // only.
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    snapshot[i] = counters_->by_class[i].load(std::memory_order_relaxed);
  }
  return snapshot;
}

}  // namespace probes
