/*
 * Writes and reads the fixed-width GMT dates of HTTP headers, to the whole second. Both directions
 * share the month table, whose index is the month number less one. Reading checks the separators,
 * then the digits, then the ranges, and gives nullopt at the first failure; the day name is not
 * compared with the date.
 */
#include "http/http_date.h"

#include <fmt/core.h>
#include <array>
#include <charconv>

namespace http {
namespace {

constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The digit check comes first because from_chars would accept a minus sign and stop quietly at a
// stray character.
bool ReadNumber(std::string_view text, std::size_t pos, std::size_t len, int& out) {
  if (pos + len > text.size()) return false;
  for (std::size_t i = pos; i < pos + len; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  std::from_chars(text.data() + pos, text.data() + pos + len, out);
  return true;
}

}  // namespace

std::string FormatHttpDate(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Rounds down, not toward zero, so half a second before 1970 becomes 23:59:59 of the day before
  // and the time of day is never negative.
  const auto seconds = floor<std::chrono::seconds>(when);
  const auto day = floor<days>(seconds);
  const year_month_day ymd(day);
  const hh_mm_ss hms(seconds - day);
  const weekday wd(day);
  return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT", kDays[wd.c_encoding()],
                     static_cast<unsigned>(ymd.day()),
                     kMonths[static_cast<unsigned>(ymd.month()) - 1], static_cast<int>(ymd.year()),
                     hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

std::optional<std::chrono::sys_seconds> ParseHttpDate(std::string_view text) {
  using namespace std::chrono;
  // "Sun, 06 Nov 1994 08:49:37 GMT": 29 characters at fixed positions.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  int mday = 0, yr = 0, hh = 0, mm = 0, ss = 0;
  if (!ReadNumber(text, 5, 2, mday) || !ReadNumber(text, 12, 4, yr) ||
      !ReadNumber(text, 17, 2, hh) || !ReadNumber(text, 20, 2, mm) ||
      !ReadNumber(text, 23, 2, ss)) {
    return std::nullopt;
  }
  unsigned mon = 0;
  for (; mon < kMonths.size() && kMonths[mon] != text.substr(8, 3); ++mon) {
  }
  // Second 60 is let through for leap seconds: 23:59:60 comes out as midnight of the next day.
  if (mon == kMonths.size() || hh > 23 || mm > 59 || ss > 60) return std::nullopt;
  const year_month_day ymd{year(yr), month(mon + 1), day(static_cast<unsigned>(mday))};
  // Catches days the month lacks, such as 00 or 30 Feb.
  if (!ymd.ok()) return std::nullopt;
  return sys_days(ymd) + hours(hh) + minutes(mm) + seconds(ss);
}

}  // namespace http
