#include "internal/services/cache/cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using TextStore = cache::Store<std::string>;

std::shared_ptr<const std::string> Text(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

TEST(PageCache, SetThenGetYieldsTheStoredValueAndASecondSetReplacesIt) {
  TextStore store;
  EXPECT_EQ(store.Get("all-preview-articles"), nullptr);
  auto first = Text("first");
  store.Set("all-preview-articles", first);
  EXPECT_EQ(store.Get("all-preview-articles"), first);  // the same object, not a copy
  auto second = Text("second");
  store.Set("all-preview-articles", second);
  EXPECT_EQ(store.Get("all-preview-articles"), second);
  EXPECT_EQ(*first, "first");  // the replaced value is untouched for whoever holds it
}

TEST(PageCache, LookupsAreCountedAsHitsAndMissesAcrossAFlush) {
  TextStore store;
  store.Get("a");             // miss
  store.Set("a", Text("x"));  // a store is no lookup
  store.Get("a");             // hit
  store.Get("a");             // hit
  store.FlushAll();           // the counts outlive the entries
  store.Get("a");             // miss
  auto counts = store.Lookups();
  EXPECT_EQ(counts.hits, 2u);
  EXPECT_EQ(counts.misses, 2u);
}

TEST(PageCache, KeysAreExactBytes) {
  // Keys that a normalising cache would fold together; each must be an entry of its own.
  const std::vector<std::string> keys = {
      "tagalgorithms",          "tagAlgorithms",          "tagalgorithms ",
      " tagalgorithms",         "tag%61lgorithms",        "tagalgorithms/",
      std::string("tag\0x", 5), std::string("tag\0y", 5), "",
      "articlehello-world"};
  TextStore store;
  for (const auto& key : keys) store.Set(key, Text("value of " + key));
  for (const auto& key : keys) {
    auto value = store.Get(key);
    ASSERT_NE(value, nullptr) << key;
    EXPECT_EQ(*value, "value of " + key);
  }
  EXPECT_EQ(store.Get("TAGALGORITHMS"), nullptr);
  EXPECT_EQ(store.Get("tag"), nullptr);
}

TEST(PageCache, FlushEmptiesTheCacheButHeldValuesStayValidUntilReleased) {
  TextStore store;
  store.Set("tagalgorithms", Text("tag page"));
  store.Set("articlehello-world", Text("article page"));

  auto held = store.Get("tagalgorithms");
  std::weak_ptr<const std::string> dropped = store.Get("articlehello-world");
  store.FlushAll();

  EXPECT_EQ(store.Get("tagalgorithms"), nullptr);
  EXPECT_EQ(store.Get("articlehello-world"), nullptr);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(*held, "tag page");
  EXPECT_TRUE(dropped.expired());  // nobody held it: the flush freed it

  std::weak_ptr<const std::string> watch = held;
  held.reset();
  EXPECT_TRUE(watch.expired());

  store.Set("tagalgorithms", Text("rebuilt"));
  EXPECT_EQ(*store.Get("tagalgorithms"), "rebuilt");
}

// Many threads read, store and flush at once. Every value names the key it was stored under and
// the writer, so a torn or misplaced entry shows up as a mismatch; ThreadSanitizer builds of this
// test also catch any access to the map outside the lock.
TEST(PageCache, ConcurrentGetSetAndFlushKeepEntriesConsistent) {
  TextStore store;
  constexpr int kThreads = 16;
  constexpr int kRounds = 20000;
  const std::vector<std::string> keys = {"all-preview-articles", "tagalgorithms", "tagc++",
                                         "articlehello-world", "articleabout"};
  std::atomic<int> mismatches{0};
  std::atomic<int> hits{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string& key = keys[(i * 7 + t) % keys.size()];
        if (t == 0 && i % 500 == 0) {
          store.FlushAll();
        } else if (i % 5 == 0) {
          store.Set(key, Text(key + "#" + std::to_string(t)));
        } else if (auto value = store.Get(key)) {
          hits.fetch_add(1, std::memory_order_relaxed);
          if (value->substr(0, value->find('#')) != key) mismatches.fetch_add(1);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_GT(hits.load(), 0);
}

// A crowd of requests that all miss one key (after a flush) must not all read the database: one
// builds, the others wait for it and share what it made, or its failure.
TEST(PageCache, ACrowdMissingOneKeyBuildsItOnceAndSharesTheOutcome) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing build" : "build");
    TextStore store;
    std::atomic<int> builds{0};
    constexpr int kCrowd = 256;
    auto build = [&]() -> errors::Result<TextStore::Value> {
      // The first build holds on until the rest of the crowd waits for it.
      if (++builds == 1) {
        while (store.Waiting("all-preview-articles") < kCrowd - 1) std::this_thread::yield();
      }
      if (fails) return errors::Fail("no database");
      return Text("page");
    };
    std::barrier start(kCrowd);
    std::vector<errors::Result<TextStore::Value>> got(kCrowd, errors::Fail("not asked"));
    std::vector<std::thread> threads;
    for (int i = 0; i < kCrowd; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        got[i] = store.GetOrBuild("all-preview-articles", build);
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(builds, 1);
    for (const auto& r : got) {
      ASSERT_EQ(r.has_value(), !fails);
      if (fails) {
        EXPECT_EQ(r.error().Text(), "no database");
      } else {
        EXPECT_EQ(*r, *got[0]) << "one shared value";
      }
    }
    EXPECT_EQ(store.Find("all-preview-articles") != nullptr, !fails) << "a failure stores nothing";
    // Once stored (or failed), the next caller looks again and finds it or builds anew.
    auto again = store.GetOrBuild("all-preview-articles", build);
    EXPECT_EQ(builds, fails ? 2 : 1);
  }
}

}  // namespace
