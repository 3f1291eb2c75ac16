/*
 * Converts between ZonedTime and timestamp text such as "2024-03-05 13:45:10.5+05:30", with " BC"
 * at the end for years before 1. FormatTimestamp shifts the instant by its offset and prints the
 * local date and time followed by the offset. ParseTimestamp goes the other way, moving a Reader
 * across the text and subtracting the offset it finds. Text that does not fit the pattern gives an
 * empty optional.
 */
#include "sql/time_text.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>

namespace sql {
namespace {

using std::chrono::microseconds;

// A cursor over the text with the few token readers the ISO style needs.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }
  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
  bool Take(char c) {
    if (!Peek(c)) return false;
    ++pos_;
    return true;
  }
  bool Take(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  // Reads between min and max decimal digits; *digits_read tells how many there were.
  bool Number(std::size_t min, std::size_t max, std::int64_t& out,
              std::size_t* digits_read = nullptr) {
    // On failure the cursor stays behind the digits already read, so callers give up and do not
    // try another reading.
    std::size_t start = pos_;
    out = 0;
    while (pos_ < text_.size() && pos_ - start < max && text_[pos_] >= '0' && text_[pos_] <= '9') {
      out = out * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (digits_read != nullptr) *digits_read = pos_ - start;
    return pos_ - start >= min;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Largest year digits accepted; far beyond what the server's timestamp range allows.
constexpr std::size_t kMaxYearDigits = 7;

// Takes "+05", "+05:30" and "+05:30:15". The sign covers all parts: "-03:30" gives -(3 * 3600 + 30
// * 60) = -12600.
bool ReadOffset(Reader& in, std::int64_t& offset_seconds) {
  int sign = 0;
  if (in.Take('+')) {
    sign = 1;
  } else if (in.Take('-')) {
    sign = -1;
  } else {
    return true;  // no offset: UTC
  }
  std::int64_t hours = 0, minutes = 0, seconds = 0;
  if (!in.Number(2, 2, hours)) return false;
  if (in.Take(':') && !in.Number(2, 2, minutes)) return false;
  if (in.Take(':') && !in.Number(2, 2, seconds)) return false;
  if (minutes > 59 || seconds > 59) return false;
  offset_seconds = sign * (hours * 3600 + minutes * 60 + seconds);
  return true;
}

}  // namespace

std::string FormatTimestamp(const timeutil::ZonedTime& value) {
  using namespace std::chrono;
  auto local = value.instant + duration_cast<microseconds>(value.offset);
  // floor rounds down before 1970 too, which keeps in_day from going negative: half a second
  // before the epoch is day -1 at 23:59:59.5.
  auto day = floor<days>(local);
  year_month_day ymd{day};
  auto in_day = local - day;
  auto micros = (in_day % seconds{1}).count();
  hh_mm_ss hms{floor<seconds>(in_day)};

  int year = static_cast<int>(ymd.year());
  bool before_christ = year <= 0;  // the proleptic year 0 is 1 BC
  std::string text =
      fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", before_christ ? 1 - year : year,
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (micros != 0) text += fmt::format(".{:06}", micros);

  std::int64_t offset = value.offset.count();
  char sign = offset < 0 ? '-' : '+';
  // The parts are split from the absolute value, so that -12600 prints as -03:30 without a minus
  // in the minutes.
  if (offset < 0) offset = -offset;
  text += fmt::format("{}{:02}:{:02}", sign, offset / 3600, offset / 60 % 60);
  if (offset % 60 != 0) text += fmt::format(":{:02}", offset % 60);
  if (before_christ) text += " BC";
  return text;
}

std::optional<timeutil::ZonedTime> ParseTimestamp(std::string_view text) {
  using namespace std::chrono;
  Reader in(text);
  std::int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
  std::int64_t offset = 0;
  // "infinity" and "-infinity" end here, as neither starts with a digit.
  if (!in.Number(4, kMaxYearDigits, year) || !in.Take('-') || !in.Number(2, 2, month) ||
      !in.Take('-') || !in.Number(2, 2, day)) {
    return std::nullopt;
  }
  // The space can also lead to "BC" after a bare date; then the time stays at midnight.
  if (in.Take(' ') && !in.Peek('B')) {
    if (!in.Number(2, 2, hour) || !in.Take(':') || !in.Number(2, 2, minute) || !in.Take(':') ||
        !in.Number(2, 2, second)) {
      return std::nullopt;
    }
    if (in.Take('.')) {
      std::size_t digits = 0;
      if (!in.Number(1, 6, micros, &digits)) return std::nullopt;
      // Scales the fraction to microseconds: ".25" reads as 25 with two digits, and four more
      // steps make it 250000.
      for (; digits < 6; ++digits) micros *= 10;
    }
    if (!ReadOffset(in, offset)) return std::nullopt;
    in.Take(' ');
  }
  // The inverse of the formatting: 44 BC becomes year -43, and 1 BC becomes year 0.
  if (in.Take("BC")) year = 1 - year;
  if (!in.AtEnd() || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  year_month_day date{std::chrono::year{static_cast<int>(year)},
                      std::chrono::month{static_cast<unsigned>(month)},
                      std::chrono::day{static_cast<unsigned>(day)}};
  // Number checks only digits, so a date like February 30 is caught here.
  if (!date.ok()) return std::nullopt;
  auto local =
      sys_days{date} + hours{hour} + minutes{minute} + seconds{second} + microseconds{micros};
  // The text shows local time, so 04:30 at +05:30 becomes 23:00 UTC on the day before.
  return timeutil::ZonedTime{local - seconds{offset}, seconds{offset}};
}

}  // namespace sql
