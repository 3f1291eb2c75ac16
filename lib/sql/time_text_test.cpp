/*
 * Pins the text form of timestamps in both directions. One table of server texts is parsed and
 * compared with known values, a list of malformed texts must be refused, and a second table is
 * formatted and then parsed back. Expected values are built by At, and ZonedTime equality covers
 * both the moment and the offset, so a right moment with a wrong offset fails too.
 */
#include "sql/time_text.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;
using timeutil::ZonedTime;

// The time of day is given in UTC and the offset does not shift it: midnight with an offset of 3h
// is the moment a +03 clock shows as 03:00.
ZonedTime At(sys_days day, microseconds since_midnight_utc, seconds offset) {
  return ZonedTime{time_point_cast<microseconds>(day) + since_midnight_utc, offset};
}

// Years before 1 are counted with a year 0 in std::chrono, so 44 BC is year{-43} in the tables.
struct TimeCase {
  const char* text;
  ZonedTime value;
};

// Texts as the server writes them and the values they stand for; each must read back exactly.
const TimeCase kServerTexts[] = {
    {"2024-03-05 00:00:00", At(2024y / 3 / 5, 0us, 0s)},
    {"2024-03-05 13:45:10.25", At(2024y / 3 / 5, 13h + 45min + 10s + 250ms, 0s)},
    {"2024-03-05 13:45:10.000001", At(2024y / 3 / 5, 13h + 45min + 10s + 1us, 0s)},
    {"2024-03-05 03:00:00+03", At(2024y / 3 / 5, 0us, 3h)},
    {"2024-03-05 05:30:00+05:30", At(2024y / 3 / 5, 0us, 5h + 30min)},
    {"2024-03-04 16:00:00-08", At(2024y / 3 / 5, 0us, -8h)},
    {"1880-01-01 02:30:17+02:30:17", At(1880y / 1 / 1, 0us, 2h + 30min + 17s)},
    {"2024-02-29", At(2024y / 2 / 29, 0us, 0s)},
    {"0044-03-15 BC", At(year{-43} / 3 / 15, 0us, 0s)},
    {"0044-03-15 12:00:00 BC", At(year{-43} / 3 / 15, 12h, 0s)},
    {"12024-01-01 00:00:00", At(year{12024} / 1 / 1, 0us, 0s)},
};

TEST(TimeTextTest, ReadsWhatTheServerWrites) {
  for (const auto& c : kServerTexts) {
    auto parsed = sql::ParseTimestamp(c.text);
    // Stops at the first unreadable text, since the next line dereferences the result.
    ASSERT_TRUE(parsed.has_value()) << c.text;
    EXPECT_EQ(*parsed, c.value) << c.text;
  }
}

TEST(TimeTextTest, RefusesWhatIsNoPointInTime) {
  for (const char* text : {"", "infinity", "-infinity", "2024-3-5", "2024-02-30", "2023-02-29",
                           "2024-03-05 24:00:00", "2024-03-05 12:60:00", "2024-03-05 12:00",
                           "2024-03-05 12:00:00+5", "2024-03-05 12:00:00 AD", "2024-03-05 ",
                           "2024-03-05 12:00:00.1234567", "2024-03-05T12:00:00"}) {
    EXPECT_FALSE(sql::ParseTimestamp(text).has_value()) << text;
  }
}

TEST(TimeTextTest, WritesLocalTimeWithItsOffsetAndReadsItBack) {
  struct Case {
    ZonedTime value;
    const char* text;
  } cases[] = {
      {At(2024y / 3 / 5, 0us, 0s), "2024-03-05 00:00:00+00:00"},
      {At(2024y / 3 / 5, 0us, 3h), "2024-03-05 03:00:00+03:00"},
      {At(2024y / 3 / 5, 0us, -(9h + 30min)), "2024-03-04 14:30:00-09:30"},
      {At(2024y / 3 / 5, 1s + 5us, 0s), "2024-03-05 00:00:01.000005+00:00"},
      {At(1880y / 1 / 1, 0us, 2h + 30min + 17s), "1880-01-01 02:30:17+02:30:17"},
      {At(year{-43} / 3 / 15, 0us, 0s), "0044-03-15 00:00:00+00:00 BC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sql::FormatTimestamp(c.value), c.text);
    // Compares the optional itself, so a text that fails to parse counts as unequal and the
    // remaining cases still run.
    EXPECT_EQ(sql::ParseTimestamp(c.text), c.value) << c.text;
  }
}

}  // namespace
