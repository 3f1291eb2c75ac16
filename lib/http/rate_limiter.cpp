/*
 * Limits requests per client key with counters in one table, guarded by a mutex and shared between
 * the limiter and its gates. A gate counts the request first and runs the rest of the chain only
 * if the verdict allows it. Expired entries are removed while counting or when Entries is called,
 * so no timer is needed.
 */
#include "http/rate_limiter.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "http/client_address.h"

namespace http {

struct RateLimiter::Table {
  struct Entry {
    std::int64_t count = 0;
    std::int64_t window_end = 0;  // 0: no window yet
    std::int64_t expires = 0;
  };
  struct Verdict {
    std::int64_t remaining;
    std::int64_t reset;
  };

  RateLimiterSettings settings;
  std::mutex mutex;
  std::unordered_map<std::string, Entry> entries;
  std::int64_t last_sweep = 0;

  void DropExpired(std::int64_t now) {
    std::erase_if(entries, [now](const auto& item) { return item.second.expires <= now; });
  }

  Verdict Count(const std::string& key) {
    const std::int64_t now = settings.now();
    const std::int64_t window = settings.window.count();
    std::lock_guard lock(mutex);
    // One sweep per second of the clock keeps the cost per request constant on average.
    if (now != last_sweep) {
      last_sweep = now;
      DropExpired(now);
    }
    Entry& entry = entries[key];
    // A zero window_end marks an entry that the lookup above has just created.
    if (entry.window_end == 0) {
      entry.window_end = now + window;
    } else if (now >= entry.window_end) {
      entry.count = 0;
      entry.window_end = now + window;
    }
    ++entry.count;
    // Moves with every request, refused ones too, while window_end stays put. Unless the clock
    // runs back, an entry therefore never expires before its window ends.
    entry.expires = now + window;
    // With a max of 10, the tenth request leaves 0 and passes; the eleventh leaves -1 and is
    // refused.
    return Verdict{settings.max - entry.count, entry.window_end - now};
  }
};

RateLimiter::RateLimiter(RateLimiterSettings settings) : table_(std::make_shared<Table>()) {
  table_->settings = std::move(settings);
  if (!table_->settings.now) {
    table_->settings.now = [] {
      return std::chrono::duration_cast<std::chrono::seconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
}

std::size_t RateLimiter::Entries() const {
  const std::int64_t now = table_->settings.now();
  std::lock_guard lock(table_->mutex);
  table_->DropExpired(now);
  return table_->entries.size();
}

Middleware RateLimiter::Gate() const {
  return [table = table_](Context& context, Next next) -> Task {
    const Table::Verdict verdict = table->Count(LimitKey(context.ClientAddress()));
    if (verdict.remaining < 0) {
      context.SetHeader("Retry-After", std::to_string(verdict.reset));
      context.SetStatus(429);
      context.SendText("Too Many Requests");
      // A success, because the answer is already written and must not go to the error handler.
      co_return errors::Status();
    }
    // The headers below are set for a returned error too, but an exception from the chain skips
    // them.
    errors::Status result = co_await next();
    context.SetHeader("X-RateLimit-Limit", std::to_string(table->settings.max));
    context.SetHeader("X-RateLimit-Remaining", std::to_string(verdict.remaining));
    context.SetHeader("X-RateLimit-Reset", std::to_string(verdict.reset));
    co_return result;
  };
}

}  // namespace http
