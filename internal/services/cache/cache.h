#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "errors/errors.h"
#include "internal/services/cache/page.h"
#include "internal/services/handler/collaborators.h"

// The in-memory store of finished page data. Values are shared and immutable: a reader keeps the
// value it got alive for as long as it needs it, so a flush never pulls data from under a page that
// is being rendered. The lock guards only the map itself and is held for one map operation, never
// while a page is built or rendered.
namespace cache {

template <class V>
class Store {
 public:
  using Value = std::shared_ptr<const V>;

  // Lookups since the start, for the operator's figures.
  struct Counts {
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
  };

  // The value stored under exactly these bytes (no case folding or trimming), or null. Counted
  // as a hit or a miss.
  Value Get(std::string_view key) const {
    Value found = Find(key);
    (found ? hits_ : misses_).fetch_add(1, std::memory_order_relaxed);
    return found;
  }

  // Get without counting: a look that must leave the operator's figures alone (tests, tools).
  Value Find(std::string_view key) const {
    std::shared_lock lock(mutex_);
    auto it = data_.find(key);
    return it == data_.end() ? nullptr : it->second;
  }

  Counts Lookups() const {
    return {hits_.load(std::memory_order_relaxed), misses_.load(std::memory_order_relaxed)};
  }

  // For a caller that found nothing under key: what is stored there now, or else the value
  // build() makes, stored. Callers that ask for the same key while it is being built wait for
  // that build and share its outcome, failure included, instead of building it again: a crowd of
  // requests after a flush reads the database and renders once. Nothing is locked while build()
  // runs but the waiting callers' own flight.
  errors::Result<Value> GetOrBuild(std::string key,
                                   const std::function<errors::Result<Value>()>& build) {
    std::shared_ptr<Flight> flight;
    bool leader = false;
    {
      std::lock_guard lock(flights_mutex_);
      if (Value found = Find(key)) return found;
      auto [it, inserted] = flights_.try_emplace(key);
      if (inserted) it->second = std::make_shared<Flight>();
      flight = it->second;
      leader = inserted;
    }
    if (!leader) {
      std::unique_lock wait(flight->mutex);
      ++flight->waiting;
      flight->landed.wait(wait, [&] { return flight->outcome.has_value(); });
      return *flight->outcome;
    }
    errors::Result<Value> built = build();
    if (built) Set(key, *built);
    {
      std::lock_guard lock(flights_mutex_);
      flights_.erase(key);
    }
    {
      std::lock_guard lock(flight->mutex);
      flight->outcome = built;
    }
    flight->landed.notify_all();
    return built;
  }

  // How many callers wait for the build of key now (for tests that must know the crowd is in).
  std::size_t Waiting(std::string_view key) const {
    std::shared_ptr<Flight> flight;
    {
      std::lock_guard lock(flights_mutex_);
      auto it = flights_.find(key);
      if (it == flights_.end()) return 0;
      flight = it->second;
    }
    std::lock_guard lock(flight->mutex);
    return flight->waiting;
  }

  // Stores the value under the key, replacing an earlier one.
  void Set(std::string key, Value value) {
    std::unique_lock lock(mutex_);
    data_.insert_or_assign(std::move(key), std::move(value));
  }

  // Drops every entry. The old map is destroyed after the lock is released, so the values it
  // still owns are freed outside the critical section.
  void FlushAll() {
    Map fresh;
    {
      std::unique_lock lock(mutex_);
      data_.swap(fresh);
    }
  }

 private:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept {
      return std::hash<std::string_view>{}(key);
    }
  };
  using Map = std::unordered_map<std::string, Value, KeyHash, std::equal_to<>>;

  // One build in progress and the callers waiting for it.
  struct Flight {
    std::mutex mutex;
    std::condition_variable landed;
    std::optional<errors::Result<Value>> outcome;
    std::size_t waiting = 0;
  };

  mutable std::shared_mutex mutex_;
  Map data_;
  mutable std::mutex flights_mutex_;
  std::unordered_map<std::string, std::shared_ptr<Flight>, KeyHash, std::equal_to<>> flights_;
  mutable std::atomic<std::uint64_t> hits_{0};
  mutable std::atomic<std::uint64_t> misses_{0};
};

// The process's page cache: the view data of public pages with their renderings, offered to them
// as their handler::CacheService.
class Service final : public Store<Page>, public handler::CacheService {
 public:
  handler::PageData Get(std::string_view key) const override { return Store::Get(key); }
  void Set(std::string key, handler::PageData data) override {
    Store::Set(std::move(key), std::move(data));
  }
  errors::Result<handler::PageData> GetOrBuild(std::string key, const Build& build) override {
    return Store::GetOrBuild(std::move(key), build);
  }
};

// A new, empty page cache.
inline std::shared_ptr<Service> Init() { return std::make_shared<Service>(); }

}  // namespace cache
