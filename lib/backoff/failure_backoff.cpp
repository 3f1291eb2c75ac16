/*
 * Keeps per key the number of failures, the time of the last one and the moment its wait ends, in
 * one hash table guarded by a mutex. A failure raises the count and turns it into an end time;
 * asking for the wait subtracts the clock from that time. Old entries leave by a sweep of the
 * whole table, surplus ones by a partial sort. The Table methods take no lock themselves, so their
 * callers hold the mutex.
 */
#include "backoff/failure_backoff.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace backoff {
namespace {

// Together with std::equal_to<> this lets find take a string_view without building a std::string.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

std::int64_t SystemSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

struct FailureBackoff::Table {
  struct Entry {
    std::int64_t failures = 0;
    std::int64_t last_failure = 0;
    std::int64_t wait_until = 0;
  };
  using Entries = std::unordered_map<std::string, Entry, TextHash, std::equal_to<>>;

  Settings settings;
  std::int64_t forget_after = 0;  // never shorter than the longest wait
  std::mutex mutex;
  Entries entries;
  std::int64_t last_sweep = 0;

  // The bound is inclusive: with forget_after 60, a failure at 1000 is forgotten from 1060 on.
  bool Forgotten(const Entry& entry, std::int64_t now) const {
    return entry.last_failure + forget_after <= now;
  }

  void DropForgotten(std::int64_t now) {
    std::erase_if(entries, [&](const auto& item) { return Forgotten(item.second, now); });
  }

  // One sweep per second of the clock keeps the cost per call constant on average.
  void Sweep(std::int64_t now) {
    if (now == last_sweep) return;
    last_sweep = now;
    DropForgotten(now);
  }

  // With free_failures 2, first_wait 1 and longest_wait 8, failure 3 gives 1 << 0 = 1, failure 6
  // gives 1 << 3 = 8, and failure 7 gives 16, cut to 8.
  std::int64_t WaitAfter(std::int64_t failures) const {
    const std::int64_t beyond = failures - settings.free_failures;
    if (beyond <= 0) return 0;
    const std::int64_t longest = settings.longest_wait.count();
    // Keeps the shift below at 39 or less however high the count climbs; shifting by 64 or more
    // would be undefined.
    if (beyond > 40) return longest;
    return std::min(settings.first_wait.count() << (beyond - 1), longest);
  }

  // Beyond max_keys, a quarter of the room is made at once, so that this runs once per many
  // new keys: first the keys that failed least, among them the ones that failed longest ago.
  void MakeRoom() {
    if (entries.size() <= settings.max_keys) return;
    std::vector<Entries::iterator> order;
    order.reserve(entries.size());
    for (auto it = entries.begin(); it != entries.end(); ++it) order.push_back(it);
    // With max_keys 100, the 101st key gives keep 75 and drop 26.
    const std::size_t keep = settings.max_keys - settings.max_keys / 4;
    const std::size_t drop = order.size() - std::min(keep, order.size());
    std::nth_element(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(drop), order.end(),
                     [](const auto& a, const auto& b) {
                       if (a->second.failures != b->second.failures) {
                         return a->second.failures < b->second.failures;
                       }
                       return a->second.last_failure < b->second.last_failure;
                     });
    // Erasing from an unordered_map invalidates only the erased iterator, so the rest of order
    // stays usable.
    for (std::size_t i = 0; i < drop; ++i) entries.erase(order[i]);
  }
};

FailureBackoff::FailureBackoff(Settings settings) : table_(std::make_shared<Table>()) {
  table_->settings = std::move(settings);
  if (!table_->settings.now) table_->settings.now = SystemSeconds;
  // At least 4, so that the quarter freed by MakeRoom does not round down to zero.
  table_->settings.max_keys = std::max<std::size_t>(table_->settings.max_keys, 4);
  table_->forget_after =
      std::max(table_->settings.forget_after, table_->settings.longest_wait).count();
}

std::int64_t FailureBackoff::Wait(std::string_view key) const {
  const std::int64_t now = table_->settings.now();
  std::lock_guard lock(table_->mutex);
  const auto it = table_->entries.find(key);
  // An entry past its time can stay in the table until the next sweep, so it counts as absent
  // here.
  if (it == table_->entries.end() || table_->Forgotten(it->second, now)) return 0;
  return std::max<std::int64_t>(0, it->second.wait_until - now);
}

void FailureBackoff::Failed(std::string_view key) {
  const std::int64_t now = table_->settings.now();
  std::lock_guard lock(table_->mutex);
  table_->Sweep(now);
  auto it = table_->entries.find(key);
  if (it == table_->entries.end()) {
    it = table_->entries.emplace(std::string(key), Table::Entry{}).first;
  } else if (table_->Forgotten(it->second, now)) {
    it->second = Table::Entry{};
  }
  Table::Entry& entry = it->second;
  ++entry.failures;
  entry.last_failure = now;
  entry.wait_until = now + table_->WaitAfter(entry.failures);
  // Comes last because it may erase the key just counted, which would leave it and entry dangling.
  table_->MakeRoom();
}

void FailureBackoff::Succeeded(std::string_view key) {
  std::lock_guard lock(table_->mutex);
  const auto it = table_->entries.find(key);
  if (it != table_->entries.end()) table_->entries.erase(it);
}

std::size_t FailureBackoff::Keys() const {
  const std::int64_t now = table_->settings.now();
  std::lock_guard lock(table_->mutex);
  table_->DropForgotten(now);
  return table_->entries.size();
}

}  // namespace backoff
