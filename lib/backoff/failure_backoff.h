#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Growing waits after repeated failures, per key: the defence against guessing a password. A key
// (a client address, an account) may fail a few times freely; each further failure makes it wait
// before its next attempt may even be examined, twice as long as the time before, up to a
// longest wait. Attempts refused while waiting are not examined, so they cost the guesser time
// and the server nothing, and they do not lengthen the wait either: a patient client that
// fails once in a while stays at the same pace as one that hammers. A key that has not failed
// for a while is forgotten, and success forgets it at once.
//
// Memory is bounded: beyond max_keys the keys with the fewest failures are dropped first, since
// a key that failed often is the one whose wait matters.
namespace backoff {

struct Settings {
  // Failures a key may have before it must wait.
  std::int64_t free_failures = 5;
  // The wait after the first failure beyond the free ones; each further one doubles it, up to
  // longest_wait.
  std::chrono::seconds first_wait{1};
  std::chrono::seconds longest_wait{std::chrono::minutes(15)};
  // A key whose last failure lies this long back is forgotten (never before its wait is over).
  std::chrono::seconds forget_after{std::chrono::hours(1)};
  std::size_t max_keys = 65536;
  // Current time in whole seconds; the system clock when empty. Tests inject their own.
  std::function<std::int64_t()> now;
};

// Safe for concurrent use; copies share one table.
class FailureBackoff {
 public:
  explicit FailureBackoff(Settings settings = {});

  // Seconds the key must still wait before its next attempt may be examined; 0 when it may go.
  std::int64_t Wait(std::string_view key) const;
  // Counts a failed attempt of the key (one that was examined, after Wait gave 0).
  void Failed(std::string_view key);
  // Forgets the key: a success starts it afresh.
  void Succeeded(std::string_view key);

  // Keys held right now (after forgetting the old ones).
  std::size_t Keys() const;

 private:
  struct Table;
  std::shared_ptr<Table> table_;
};

}  // namespace backoff
