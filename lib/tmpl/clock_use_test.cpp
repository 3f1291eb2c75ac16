/*
 * Checks that the engine reports how finely a template observed the clock. Render runs one
 * template at a chosen moment and returns its output, its error and the finest use noted. The main
 * test compares that use with the expected one, then renders again at a moment from SameUpTo that
 * differs only in finer fields, where the output must not change. The other tests cover a
 * rendering that fails midway and one that runs without ClockReads.
 */
#include "tmpl/clock_use.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tmpl/template_set.h"

namespace tmpl {
namespace {

using namespace std::chrono_literals;

// 2023-03-05 14:07:09.250 at UTC+3.
timeutil::ZonedTime Base() {
  timeutil::ZonedTime t = timeutil::MidnightUtc(2023, 3, 5);
  // The moment is set in UTC: 11:07:09 plus the 3h offset makes the local 14:07:09.
  t.instant += 11h + 7min + 9s + 250ms;
  t.offset = 3h;
  return t;
}

// A moment that shares with Base every field down to `use` and differs in every finer one: a
// rendering that truly observed no more than `use` prints the same at both.
timeutil::ZonedTime SameUpTo(ClockUse use) {
  // The amounts are small enough not to carry into a field that must stay equal: 14h + 2h is 16,
  // 7min + 3min is 10 and 9s + 4s is 13. For kHour the local time thus goes from 14:07:09 to
  // 14:10:13.
  timeutil::ZonedTime t = Base();
  switch (use) {
    case ClockUse::kNone:
      t.instant += 400 * 24h + 5h + 3min + 7s;  // another year, day, hour, minute and second
      break;
    case ClockUse::kYear:
      t.instant += 30 * 24h + 2h + 3min + 4s;  // 2023-04-04 16:10:13
      break;
    case ClockUse::kMonth:
      t.instant += 2 * 24h + 2h + 3min + 4s;
      break;
    case ClockUse::kDay:
      t.instant += 2h + 3min + 4s;
      break;
    case ClockUse::kHour:
      t.instant += 3min + 4s;
      break;
    case ClockUse::kMinute:
      t.instant += 4s;
      break;
    case ClockUse::kSecond:
      // 250ms + 700ms is 950ms, still within the same second.
      t.instant += 700ms;
      break;
    // Returns Base unchanged, as there is no finer field left to vary.
    case ClockUse::kUnbounded:
      break;
  }
  return t;
}

struct Rendered {
  std::string out;
  std::string error;
  ClockUse use = ClockUse::kNone;
};

Rendered Render(std::string_view text, timeutil::ZonedTime now) {
  TemplateSet set;
  // Dereferences the moment unchecked, which relies on options.clock_reads being set below.
  set.AddFunction("now", MakeFunction([](CallContext& ctx) { return Value::Now(*ctx.Moment()); }));
  // Hands its argument straight back; passing the clock's value to it is already an unbounded use,
  // whatever becomes of the result.
  set.AddFunction("echo", MakeFunction([](const Value& v) { return v; }));
  set.AddFunction("year", MakeFunction([](timeutil::ZonedTime t) { return t.Local().year; }));
  Rendered r;
  // A template that does not parse or compile returns here with empty output and kNone, so callers
  // must look at error before trusting the use.
  if (auto s = set.Parse("t", "t.html", text); !s) return {"", s.error().Text()};
  if (auto s = set.Compile(); !s) return {"", s.error().Text()};
  ClockReads reads{.moment = now};
  ExecOptions options;
  options.clock_reads = &reads;
  // A database time in the data: printed and read like the clock's, but fixed for the page.
  ViewData data{{"published", timeutil::MidnightUtc(2020, 1, 2)}, {"n", 3}};
  if (auto s = set.Execute(*set.Lookup("t"), data, r.out, options); !s) r.error = s.error().Text();
  // Read after a failed Execute as well, so uses noted before the failure are kept.
  r.use = reads.finest;
  return r;
}

TEST(ClockUseTest, EveryWayOfObservingTheClockIsReportedAndNothingFinerMattered) {
  struct Case {
    std::string text;
    ClockUse want;
  } cases[] = {
      {"plain {{.n}}", ClockUse::kNone},
      {"{{.published}} {{.published.Second}} {{eq .published .published}}", ClockUse::kNone},
      {"{{$t := now}}kept, never shown", ClockUse::kNone},
      {"{{if now}}a time is true{{end}}{{with now}}!{{end}}{{not now}}", ClockUse::kNone},
      {"{{and now .n}}", ClockUse::kNone},
      {"<!-- {{now}} -->dropped with the comment", ClockUse::kNone},
      {"© {{(now).Year}}", ClockUse::kYear},
      {"{{if lt (now).Year 3000}}future{{end}}", ClockUse::kYear},
      {"{{(now).Month}}", ClockUse::kMonth},
      {"{{$t := now}}{{$t.Year}}-{{$t.Month}}-{{$t.Day}}", ClockUse::kDay},
      {"{{(now).Hour}}", ClockUse::kHour},
      {"{{with now}}{{.Minute}}{{end}}", ClockUse::kMinute},
      {"{{define \"m\"}}{{.Hour}}:{{.Minute}}{{end}}{{template \"m\" now}}", ClockUse::kMinute},
      {"{{(now).Second}}", ClockUse::kSecond},
      {"{{now}}", ClockUse::kSecond},
      {"{{or .missing now}}", ClockUse::kSecond},
      {"{{print now}}{{printf \"%v|%s\" now now}}", ClockUse::kSecond},
      {"{{now | html}}{{urlquery now}}{{js now}}", ClockUse::kSecond},
      {"<a href=\"/at?t={{now}}\" title=\"{{now}}\">x</a>", ClockUse::kSecond},
      {"<script>var t = {{now}};</script>", ClockUse::kSecond},
      {"<style>p { color: {{now}} }</style>", ClockUse::kSecond},
      {"{{(now).Year}} {{now}}", ClockUse::kSecond},
      // Equality of times is to the microsecond; what a function does with one is unknown.
      {"{{eq now .published}}", ClockUse::kUnbounded},
      {"{{echo now}}", ClockUse::kUnbounded},
      {"{{year now}}", ClockUse::kUnbounded},
      {"{{now | echo}}", ClockUse::kUnbounded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Rendered at_base = Render(c.text, Base());
    EXPECT_EQ(at_base.error, "");
    EXPECT_EQ(at_base.use, c.want);
    // An unbounded use promises nothing about other moments, so there is no second rendering to
    // compare.
    if (c.want == ClockUse::kUnbounded) continue;
    // This catches a use reported too coarsely: if printing the minute were noted as kHour, the
    // second output would show 10 instead of 07.
    Rendered later = Render(c.text, SameUpTo(c.want));
    EXPECT_EQ(later.out, at_base.out) << "the rendering depends on more than it reported";
  }
}

TEST(ClockUseTest, FailedRenderingsStillReportWhatTheyReadBeforeFailing) {
  Rendered r = Render("{{(now).Hour}}{{(now).Nope}}", Base());
  EXPECT_NE(r.error.find("a time has no field Nope"), std::string::npos) << r.error;
  // The unknown field adds no finer use, so the hour read before it remains the finest.
  EXPECT_EQ(r.use, ClockUse::kHour);
}

TEST(ClockUseTest, ARenderingWithoutReadsHasNoMomentAndItsClockValuesPrintAsAnyTime) {
  TemplateSet set;
  set.AddFunction("now", MakeFunction([](CallContext& ctx) {
                    // Picks the moment by whether the context has one: with a null Moment it is
                    // Base, otherwise a date in 2024. The expected 2023 output therefore also
                    // proves that Moment was null.
                    return Value::Now(ctx.Moment() != nullptr ? SameUpTo(ClockUse::kNone) : Base());
                  }));
  ASSERT_TRUE(set.Parse("t", "t.html", "{{now}} {{(now).Day}}"));
  ASSERT_TRUE(set.Compile());
  std::string out;
  ASSERT_TRUE(set.Execute(*set.Lookup("t"), ViewData{}, out));
  // The 250ms of Base do not appear, since a printed time stops at the second.
  EXPECT_EQ(out, "2023-03-05 14:07:09 5");
  EXPECT_EQ(Value::Now(Base()), Value(Base())) << "the clock's mark is no part of the value";
}

}  // namespace
}  // namespace tmpl
