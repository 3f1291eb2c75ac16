/*
 * Drives a Throttle with a clock that moves only when a test moves it, so waits come out as exact
 * numbers and nothing sleeps. The tests record failures for an account, then compare what the
 * stranger, a known client or another account has to wait.
 */
#include "internal/services/sign_in/throttle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

class ThrottleTest : public ::testing::Test {
 protected:
  // Both tallies must read the same clock. The lambdas hold `this`, which is why now_ is declared
  // before throttle_ and so exists when the throttle is built.
  sign_in::ThrottleSettings Settings() {
    sign_in::ThrottleSettings settings;
    settings.per_client.now = [this] { return now_.load(); };
    settings.per_account.now = [this] { return now_.load(); };
    // Lower than the default 50, so that 21 failures are enough to pass it.
    settings.per_account.free_failures = 20;
    return settings;
  }

  static std::string Stranger(int i) { return "203.0.113." + std::to_string(i); }

  std::atomic<std::int64_t> now_{1'700'000'000};
  sign_in::Throttle throttle_{Settings()};
};

constexpr const char* kAuthorHome = "198.51.100.7";

TEST_F(ThrottleTest, AStrangersFailuresHoldBackOnlyTheStranger) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(throttle_.Wait("author", Stranger(1)), 0) << "free failure " << i + 1;
    throttle_.Failed("author", Stranger(1));
  }
  // Five failures are free; it takes the sixth to start the wait of one second.
  ASSERT_EQ(throttle_.Wait("author", Stranger(1)), 0);
  throttle_.Failed("author", Stranger(1));
  EXPECT_EQ(throttle_.Wait("author", Stranger(1)), 1);
  now_ += 1;
  throttle_.Failed("author", Stranger(1));
  EXPECT_EQ(throttle_.Wait("author", Stranger(1)), 2) << "the waits grow";
  // Seven failures are still below the account's 20, so even a client it does not know need not
  // wait.
  EXPECT_EQ(throttle_.Wait("author", kAuthorHome), 0) << "the author is not held back";
  EXPECT_EQ(throttle_.Wait("editor", Stranger(1)), 0) << "nor other accounts from there";
}

TEST_F(ThrottleTest, AFloodFromManyAddressesCannotLockOutAKnownAddress) {
  throttle_.Succeeded("author", kAuthorHome);  // signed in from home before
  // Three failures from each of many addresses: none of them alone comes near its own wait,
  // but the 21st failure of the account is beyond its 20.
  int stranger = 0;
  // 7 x 3 = 21 failures; afterwards `stranger` is 7, so Stranger(8) below has never failed itself.
  for (; stranger < 7; ++stranger) {
    for (int i = 0; i < 3; ++i) throttle_.Failed("author", Stranger(stranger));
  }
  // Every address the account does not know waits now, together.
  EXPECT_GT(throttle_.Wait("author", Stranger(stranger + 1)), 0) << "a fresh address waits";
  EXPECT_GT(throttle_.Wait("author", "192.0.2.200"), 0);
  EXPECT_EQ(throttle_.Wait("author", kAuthorHome), 0) << "the author's known address does not";
  EXPECT_EQ(throttle_.Wait("editor", Stranger(stranger + 1)), 0) << "other accounts are apart";
}

TEST_F(ThrottleTest, SuccessClearsTheClientsFailures) {
  for (int i = 0; i < 7; ++i) throttle_.Failed("author", kAuthorHome);  // the author mistyped
  ASSERT_GT(throttle_.Wait("author", kAuthorHome), 0);
  now_ += throttle_.Wait("author", kAuthorHome);
  throttle_.Succeeded("author", kAuthorHome);
  // Makes twelve failures of the account in all, under its 20, so the pair's count decides here.
  for (int i = 0; i < 5; ++i) throttle_.Failed("author", kAuthorHome);
  EXPECT_EQ(throttle_.Wait("author", kAuthorHome), 0) << "five free failures again";
}

TEST_F(ThrottleTest, AnIPv6ClientCountsByItsNetwork) {
  // One failure from each of ::1 to ::6, so a wait can only come from counting them together.
  for (int i = 0; i < 6; ++i) throttle_.Failed("author", "2001:db8:1:2::" + std::to_string(i + 1));
  EXPECT_GT(throttle_.Wait("author", "2001:db8:1:2::ffff"), 0) << "hopping inside a /64";
  EXPECT_EQ(throttle_.Wait("author", "2001:db8:1:3::1"), 0) << "the next /64 is another client";
}

TEST_F(ThrottleTest, NamesOfAnyLengthAreCountedAlike) {
  const std::string long_name(1 << 20, 'x');
  for (int i = 0; i < 6; ++i) throttle_.Failed(long_name, Stranger(1));
  EXPECT_GT(throttle_.Wait(long_name, Stranger(1)), 0);
  // Differs from the first name only by one character after more than a million, so cutting long
  // names short would fail here.
  EXPECT_EQ(throttle_.Wait(long_name + "y", Stranger(1)), 0);
}

}  // namespace
