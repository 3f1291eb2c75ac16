/*
 * Checks the date helpers in both directions: times formatted into the long and the numeric form,
 * and numeric texts parsed back into midnight UTC. The cases sit in tables, with those at the
 * edges of a rule next to ordinary ones.
 */
#include "internal/helpers/datetime.h"

#include <gtest/gtest.h>

namespace {

using timeutil::MidnightUtc;
using timeutil::ZonedTime;

// Keeps the instant and changes only the zone it is read in, so the local date may move to a
// neighbouring day.
ZonedTime WithOffset(ZonedTime t, std::chrono::seconds offset) {
  t.offset = offset;
  return t;
}

TEST(DateTimeTest, FormatsInTheValuesOwnZone) {
  struct Case {
    ZonedTime time;
    std::string long_form;
    std::string form;
  } cases[] = {
      {MidnightUtc(2023, 3, 5), "5 марта 2023", "2023-03-05"},
      {MidnightUtc(2021, 5, 9), "9 мая 2021", "2021-05-09"},
      {MidnightUtc(1999, 12, 31), "31 декабря 1999", "1999-12-31"},
      {MidnightUtc(2024, 1, 1), "1 января 2024", "2024-01-01"},
      {MidnightUtc(987, 6, 7), "7 июня 0987", "0987-06-07"},
      {MidnightUtc(9999, 12, 31), "31 декабря 9999", "9999-12-31"},
      {MidnightUtc(0, 2, 29), "29 февраля 0000", "0000-02-29"},
      // Years beyond four digits and before the year 0 are written as they are.
      {MidnightUtc(12345, 10, 10), "10 октября 12345", "12345-10-10"},
      {MidnightUtc(-44, 3, 15), "15 марта -044", "-044-03-15"},
      // 22:00 UTC on the 4th, read in a zone three hours ahead, is already the 5th there.
      {WithOffset(ZonedTime{MidnightUtc(2023, 3, 4).instant + std::chrono::hours(22)},
                  std::chrono::hours(3)),
       "5 марта 2023", "2023-03-05"},
      // Midnight UTC read in a zone behind UTC is still the previous day there.
      {WithOffset(MidnightUtc(2023, 3, 5), -std::chrono::hours(5)), "4 марта 2023", "2023-03-04"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(helpers::FormatDateStr(c.time), c.long_form);
    EXPECT_EQ(helpers::FormatDateForm(c.time), c.form);
  }
}

TEST(DateTimeTest, MonthNamesByTwoDigitText) {
  const char* names[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                         "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
  for (int m = 1; m <= 12; ++m) {
    // Room for two digits and the terminating NUL.
    char text[3];
    std::snprintf(text, sizeof text, "%02d", m);
    EXPECT_EQ(helpers::getMonthStr(text), names[m - 1]);
  }
  // "1" and "001" have the wrong length, "00" and "13" lie outside the months, and "1a" and " 1"
  // hold a character that is no digit.
  for (const char* bad : {"", "1", "00", "13", "1a", "001", " 1"}) {
    EXPECT_EQ(helpers::getMonthStr(bad), "") << bad;
  }
}

TEST(DateTimeTest, ParseAcceptsOnlyRealDatesInTheNumericForm) {
  for (const char* good : {"2024-02-29", "2023-03-05", "0001-01-01", "2023-12-31"}) {
    auto parsed = helpers::ParseDateTime(good);
    ASSERT_TRUE(parsed.has_value()) << good;
    // Formatting the parsed value must give the same text back, which shows that no part of the
    // date was shifted or swapped.
    EXPECT_EQ(helpers::FormatDateForm(*parsed), good);
    EXPECT_EQ(parsed->offset, std::chrono::seconds(0));
  }
  EXPECT_EQ(*helpers::ParseDateTime("2023-03-05"), MidnightUtc(2023, 3, 5));
  // 2023 is no leap year, so its 29 February is refused while that of 2024 parses above.
  // Full-width digits take three bytes each, which already breaks the length of ten.
  for (const char* bad :
       {"2023-3-5", "2023-02-30", "2023-02-29", "05.03.2023", "2023-03-05 ", " 2023-03-05",
        "2023-03-05T00:00", "2023-13-01", "2023-00-10", "2023-01-00", "2023-01-32", "",
        "２０２３-03-05", "+023-03-05", "2023-0a-05", "2023/03/05"}) {
    auto parsed = helpers::ParseDateTime(bad);
    EXPECT_FALSE(parsed.has_value()) << bad;
    if (!parsed) {
      // The message must quote the refused text; for the empty text this holds with any message.
      EXPECT_NE(parsed.error().Text().find(bad), std::string::npos);
    }
  }
}

}  // namespace
