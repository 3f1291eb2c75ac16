/*
 * Exercises how long a rendering holds, how a memo keeps and replaces it, and how its compressed
 * forms are made. The validity cases are a table of two moments each, with local times built by At
 * and Plus. The memo tests pass a CountingRender, whose call count and numbered texts show whether
 * an answer was rendered anew or came from the memo. No test reads the system clock for the moment
 * it asks about, so the results don't depend on the day they run.
 */
#include "internal/services/cache/memo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace cache {
namespace {

using namespace std::chrono_literals;
using tmpl::ClockUse;

// A local time at a UTC offset: the instant is the local time minus the offset.
timeutil::ZonedTime At(int year, unsigned month, unsigned day, std::chrono::microseconds time,
                       std::chrono::seconds offset) {
  // For 1 April 2025 with time 12h and offset 3h, midnight UTC moves on by 9 hours, so the instant
  // is 09:00 UTC.
  timeutil::ZonedTime t = timeutil::MidnightUtc(year, month, day);
  t.instant += time - offset;
  t.offset = offset;
  return t;
}

// Only the instant moves; the offset stays, so the result is still a time in the same zone.
timeutil::ZonedTime Plus(timeutil::ZonedTime t, std::chrono::microseconds d) {
  t.instant += d;
  return t;
}

TEST(ValidityTest, AFieldHoldsUntilItsNextChangeInTheMomentsOwnZone) {
  const auto msk = 3h;
  const auto nepal = 5h + 45min;
  // The last microsecond of 2025 in Moscow: 20:59:59.999999 UTC.
  const timeutil::ZonedTime new_year_eve = At(2025, 12, 31, 23h + 59min + 59s + 999999us, msk);
  // A page rendered at moment, having read use from the clock, is asked for again at later; holds
  // tells whether the first rendering may still be sent.
  struct Case {
    const char* what;
    timeutil::ZonedTime moment;
    ClockUse use;
    timeutil::ZonedTime later;
    bool holds;
  } cases[] = {
      {"nothing read: any time, any zone", new_year_eve, ClockUse::kNone, At(2031, 6, 1, 0us, -7h),
       true},
      {"year: to the last microsecond", At(2025, 1, 1, 0us, msk), ClockUse::kYear, new_year_eve,
       true},
      {"year: the local New Year ends it", At(2025, 1, 1, 0us, msk), ClockUse::kYear,
       Plus(new_year_eve, 1us), false},
      {"year: a moment at UTC goes on past Moscow's New Year", At(2025, 12, 31, 20h, 0s),
       ClockUse::kYear, At(2025, 12, 31, 23h + 59min, 0s), true},
      {"year: earlier than the rendering's year", At(2025, 1, 1, 0us, msk), ClockUse::kYear,
       Plus(At(2025, 1, 1, 0us, msk), -1us), false},
      {"month: February of a leap year", At(2024, 2, 3, 5h, msk), ClockUse::kMonth,
       At(2024, 2, 29, 23h + 59min + 59s, msk), true},
      {"month: March starts", At(2024, 2, 3, 5h, msk), ClockUse::kMonth, At(2024, 3, 1, 0us, msk),
       false},
      {"month: December to January", At(2024, 12, 3, 0us, msk), ClockUse::kMonth,
       At(2025, 1, 1, 0us, msk), false},
      {"day: local midnight", At(2024, 5, 6, 1h, msk), ClockUse::kDay,
       At(2024, 5, 6, 23h + 59min + 59s + 999999us, msk), true},
      {"day: the next day", At(2024, 5, 6, 1h, msk), ClockUse::kDay, At(2024, 5, 7, 0us, msk),
       false},
      {"hour: a zone three quarters off the hour", At(2024, 5, 6, 10h + 1min, nepal),
       ClockUse::kHour, At(2024, 5, 6, 10h + 59min + 59s, nepal), true},
      {"hour: the next local hour", At(2024, 5, 6, 10h + 1min, nepal), ClockUse::kHour,
       At(2024, 5, 6, 11h, nepal), false},
      {"minute", At(2024, 5, 6, 10h + 1min, msk), ClockUse::kMinute,
       At(2024, 5, 6, 10h + 1min + 59s + 999999us, msk), true},
      {"minute: the next", At(2024, 5, 6, 10h + 1min, msk), ClockUse::kMinute,
       At(2024, 5, 6, 10h + 2min, msk), false},
      {"second", At(2024, 5, 6, 10h + 1s + 5us, msk), ClockUse::kSecond,
       At(2024, 5, 6, 10h + 1s + 999999us, msk), true},
      {"second: the next", At(2024, 5, 6, 10h + 1s + 5us, msk), ClockUse::kSecond,
       At(2024, 5, 6, 10h + 2s, msk), false},
      {"summer time: the offset changed", At(2024, 3, 31, 1h, 1h), ClockUse::kYear,
       At(2024, 3, 31, 3h, 2h), false},
      {"unbounded: not even the same instant", At(2024, 5, 6, 10h, msk), ClockUse::kUnbounded,
       At(2024, 5, 6, 10h, msk), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Validity v = Validity::Of(c.moment, c.use);
    // A rendering must hold at the moment it was made for, or it would be stale at once.
    // kUnbounded is let off here because it doesn't hold even then, as the last row checks.
    EXPECT_TRUE(v.Holds(c.moment) || c.use == ClockUse::kUnbounded);
    EXPECT_EQ(v.Holds(c.later), c.holds);
    EXPECT_EQ(v.Keepable(), c.use != ClockUse::kUnbounded);
  }
}

// A render function that counts its calls and tells what the page showed of the clock.
struct CountingRender {
  // Atomic because the crowd test hands this one object to many threads.
  std::atomic<int> calls{0};
  ClockUse use = ClockUse::kNone;
  bool fail = false;
  std::chrono::milliseconds takes{0};

  // The returned function points back to this object, so the object must outlive it. The fields
  // are read at each call, not copied when Fn is called.
  Memo::Render Fn() {
    return [this](timeutil::ZonedTime moment) -> errors::Result<http::TimedRendering> {
      // The number comes from the increment itself, so calls running at once would still get
      // different texts.
      int n = ++calls;
      if (takes.count() > 0) std::this_thread::sleep_for(takes);
      if (fail) return errors::Fail("render: broken");
      return http::TimedRendering{
          "rendering " + std::to_string(n) + " at " + std::to_string(moment.Local().year), use};
    };
  }
};

TEST(MemoTest, KeepsARenderingWhileItHoldsAndRendersAgainWhenItStops) {
  CountingRender render;
  render.use = ClockUse::kYear;
  Memo memo;
  const timeutil::ZonedTime spring = At(2025, 4, 1, 12h, 3h);
  auto first = memo.At(spring, render.Fn());
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)->bytes(), "rendering 1 at 2025");
  auto autumn = memo.At(At(2025, 10, 1, 12h, 3h), render.Fn());
  ASSERT_TRUE(autumn);
  // This compares the pointers, not the texts, so a second rendering would fail even with the same
  // bytes.
  EXPECT_EQ(*autumn, *first) << "the same kept rendering";
  // Local midnight at offset 3h is 21:00 UTC on 31 December 2025. The year therefore has to turn
  // by local time for this call to render again.
  auto next_year = memo.At(At(2026, 1, 1, 0us, 3h), render.Fn());
  ASSERT_TRUE(next_year);
  EXPECT_EQ((*next_year)->bytes(), "rendering 2 at 2026");
  EXPECT_EQ(memo.Current(), *next_year) << "only the newest is kept";
  EXPECT_EQ(render.calls, 2);
}

TEST(MemoTest, FailuresAndUnboundedRenderingsAreNeverKept) {
  const timeutil::ZonedTime now = At(2025, 4, 1, 12h, 3h);
  CountingRender broken;
  broken.fail = true;
  Memo memo;
  EXPECT_FALSE(memo.At(now, broken.Fn()));
  // A failure returns from At before anything is stored or flagged, so the second call renders
  // again and the count reaches 2.
  EXPECT_FALSE(memo.At(now, broken.Fn()));
  EXPECT_EQ(broken.calls, 2);
  EXPECT_EQ(memo.Current(), nullptr);

  CountingRender unbounded;
  unbounded.use = ClockUse::kUnbounded;
  // The same memo goes on after the failures. The first round takes the mutex and marks the memo
  // as never keeping; the next two render without it. The texts numbered 1 to 3 show that each
  // round rendered, though the moment is the same.
  for (int i = 1; i <= 3; ++i) {
    auto r = memo.At(now, unbounded.Fn());
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)->bytes(), "rendering " + std::to_string(i) + " at 2025");
  }
  EXPECT_EQ(memo.Current(), nullptr);
}

TEST(MemoTest, AFinishedTextHoldsForeverWithoutRendering) {
  Memo memo("<feed/>");
  CountingRender render;
  // The text given to the constructor holds forever, so At returns it on its first look, even for
  // 2090, and the render function stays uncalled.
  auto r = memo.At(At(2090, 1, 1, 0us, 0s), render.Fn());
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->bytes(), "<feed/>");
  EXPECT_EQ(render.calls, 0);
}

TEST(MemoTest, ACrowdArrivingTogetherRendersOnce) {
  CountingRender render;
  render.use = ClockUse::kSecond;
  render.takes = 20ms;  // long enough for the whole crowd to arrive while it renders
  Memo memo;
  const timeutil::ZonedTime now = At(2025, 4, 1, 12h, 3h);
  constexpr int kCrowd = 256;
  // Holds the threads until all 256 have started, so they ask at nearly the same time.
  std::barrier start(kCrowd);
  std::vector<std::shared_ptr<const Rendering>> got(kCrowd);
  std::vector<std::thread> threads;
  for (int i = 0; i < kCrowd; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      // The moments differ by up to 255 microseconds but lie in the same second, 12:00:00.
      // Whichever thread renders first, its rendering therefore holds for all the others,
      // including those that ask with an earlier moment.
      auto r = memo.At(Plus(now, std::chrono::microseconds(i)), render.Fn());
      // Each thread writes only its own element, and the vector is read after the joins, so no
      // lock is needed.
      if (r) got[i] = *r;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(render.calls, 1);
  for (const auto& r : got) EXPECT_EQ(r, got[0]);
}

TEST(RenderingTest, EachCodingIsMadeOnceAndSmallBodiesStayAsTheyAre) {
  std::string page;
  while (page.size() < 4 * compress::kMinimumBytes) page += "<p>Статья о серверах</p>\n";
  const Rendering large(page, Validity::Forever());
  // One byte short of the limit, the largest body that is still sent uncompressed.
  const Rendering small(std::string(compress::kMinimumBytes - 1, 'x'), Validity::Forever());
  for (compress::Coding coding : {compress::Coding::kGzip, compress::Coding::kBrotli}) {
    // The reference stays good while large lives, since the coded body is stored inside the
    // rendering.
    const Encoded& first = large.In(coding);
    EXPECT_EQ(first.coding, coding);
    EXPECT_LT(first.bytes.size(), page.size());
    EXPECT_NE(first.etag, large.In(compress::Coding::kIdentity).etag);
    // Equal addresses show that the second request got the stored body; equal bytes alone would
    // not rule out compressing again.
    EXPECT_EQ(&large.In(coding), &first) << "kept, not made again";
    const Encoded& tiny = small.In(coding);
    EXPECT_EQ(tiny.coding, compress::Coding::kIdentity);
    EXPECT_EQ(tiny.bytes, small.bytes());
  }
  EXPECT_EQ(large.In(compress::Coding::kIdentity).bytes, page);
}

}  // namespace
}  // namespace cache
