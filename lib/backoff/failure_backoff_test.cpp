/*
 * Checks the waits, the forgetting and the memory bound against a clock that moves only when a
 * test adds to it, so results are exact to the second and nothing sleeps. The tests share one set
 * of small limits and change single values where a case needs it.
 */
#include "backoff/failure_backoff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A clock the test moves by hand.
struct Clock {
  std::int64_t now = 1'000'000;
  // The returned function holds a pointer to this Clock, so the Clock must stay in place and
  // outlive the object that reads it.
  std::function<std::int64_t()> Reader() {
    return [this] { return now; };
  }
};

backoff::Settings Small(Clock& clock) {
  backoff::Settings settings;
  settings.free_failures = 2;
  settings.first_wait = 1s;
  settings.longest_wait = 8s;
  settings.forget_after = 60s;
  settings.now = clock.Reader();
  return settings;
}

TEST(FailureBackoff, WaitsDoubleAfterTheFreeFailuresUpToTheLongest) {
  Clock clock;
  backoff::FailureBackoff backoff(Small(clock));
  // The wait after each failure, each taken once the previous wait is over.
  const std::vector<std::int64_t> waits = {0, 0, 1, 2, 4, 8, 8, 8};
  for (std::size_t i = 0; i < waits.size(); ++i) {
    SCOPED_TRACE("failure " + std::to_string(i + 1));
    ASSERT_EQ(backoff.Wait("a"), 0);
    backoff.Failed("a");
    EXPECT_EQ(backoff.Wait("a"), waits[i]);
    EXPECT_EQ(backoff.Wait("b"), 0) << "keys do not share their failures";
    // No step is longer than 8 seconds, well under the 60 of forget_after, so the count builds up
    // across the whole loop.
    clock.now += waits[i];
  }
  EXPECT_EQ(backoff.Wait("a"), 0);
}

TEST(FailureBackoff, TheWaitRunsDownWithTheClock) {
  Clock clock;
  backoff::FailureBackoff backoff(Small(clock));
  for (int i = 0; i < 5; ++i) backoff.Failed("a");  // 2 free, then 1, 2, 4
  EXPECT_EQ(backoff.Wait("a"), 4);
  clock.now += 3;
  EXPECT_EQ(backoff.Wait("a"), 1);
  clock.now += 1;
  EXPECT_EQ(backoff.Wait("a"), 0);
}

TEST(FailureBackoff, SuccessAndQuietTimeForgetAKey) {
  Clock clock;
  backoff::FailureBackoff backoff(Small(clock));
  for (int i = 0; i < 4; ++i) backoff.Failed("a");
  ASSERT_GT(backoff.Wait("a"), 0);
  backoff.Succeeded("a");
  EXPECT_EQ(backoff.Wait("a"), 0);
  backoff.Failed("a");
  EXPECT_EQ(backoff.Wait("a"), 0) << "after a success the free failures are there again";

  for (int i = 0; i < 3; ++i) backoff.Failed("b");
  EXPECT_EQ(backoff.Keys(), 2u);
  // Both keys last failed at the same second: 59 seconds later they are still held, and at exactly
  // 60 they are gone.
  clock.now += 59;
  EXPECT_EQ(backoff.Keys(), 2u);
  clock.now += 1;
  EXPECT_EQ(backoff.Keys(), 0u) << "a minute without a failure forgets both";
  backoff.Failed("b");
  EXPECT_EQ(backoff.Wait("b"), 0) << "and counting starts again";
}

TEST(FailureBackoff, AKeyIsNotForgottenWhileItWaits) {
  Clock clock;
  backoff::Settings settings = Small(clock);
  // The constructor raises this to the longest wait of 8; with 2 in force, the key would be
  // forgotten 7 seconds after its last failure instead of having 1 second left.
  settings.forget_after = 2s;  // shorter than the longest wait
  backoff::FailureBackoff backoff(settings);
  for (int i = 0; i < 6; ++i) backoff.Failed("a");
  ASSERT_EQ(backoff.Wait("a"), 8);
  clock.now += 7;
  EXPECT_EQ(backoff.Wait("a"), 1);
}

// Many keys that each failed once (an attacker's fresh addresses) cannot push out the key that
// failed often, and never hold more than the bound.
TEST(FailureBackoff, MemoryStaysBoundedAndTheFrequentFailureStays) {
  Clock clock;
  backoff::Settings settings = Small(clock);
  settings.max_keys = 100;
  backoff::FailureBackoff backoff(settings);
  for (int i = 0; i < 5; ++i) backoff.Failed("persistent");
  const std::int64_t wait = backoff.Wait("persistent");
  ASSERT_GT(wait, 0);
  for (int i = 0; i < 10'000; ++i) {
    backoff.Failed("fresh " + std::to_string(i));
    // The table fills to 100, and the next new key cuts it back to 75, so this bound is reached
    // again and again.
    ASSERT_LE(backoff.Keys(), 100u);
  }
  // The clock has not moved, so the wait must be exactly the same; a dropped entry would give 0.
  EXPECT_EQ(backoff.Wait("persistent"), wait);
  EXPECT_EQ(backoff.Wait("fresh 9999"), 0);
}

}  // namespace
