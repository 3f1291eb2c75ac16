/*
 * Decodes column values from the server's binary form, either into C++ values or into the text the
 * server would have written. BigEndian turns the bytes into an integer, which the integer and
 * timestamp readers share once they have checked the length. Timestamps then take one of two ways:
 * BinaryTimestamp accepts a limited range of years, while TimestampText formats any value through
 * DateOfDays.
 */
#include "sql/binary_values.h"

#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <limits>

namespace sql {
namespace {

constexpr std::int64_t kMicrosPerDay = 86'400'000'000;
// Days from 1970-01-01 to 2000-01-01, the server's epoch.
constexpr std::int64_t kEpochShiftDays = 10'957;

// The big-endian signed integer of bytes.size() bytes (2, 4 or 8).
std::int64_t BigEndian(std::string_view bytes) {
  std::uint64_t value = 0;
  for (unsigned char byte : bytes) value = value << 8 | byte;
  const unsigned bits = static_cast<unsigned>(bytes.size()) * 8;
  // Fills the bits above the value with ones when its top bit is set: the int2 bytes FF FE give
  // 65534, then -2. Eight bytes need no filling, and a shift by 64 would be undefined.
  if (bits < 64 && (value >> (bits - 1)) != 0) value |= ~std::uint64_t{0} << bits;  // sign
  return static_cast<std::int64_t>(value);
}

struct CivilDate {
  std::int64_t year;  // astronomical: 0 is 1 BC
  unsigned month;
  unsigned day;
};

// The proleptic Gregorian date of a day count from 1970-01-01, for any count (H. Hinnant's
// civil_from_days); std::chrono's year stops at 32767, the server's timestamps go further.
CivilDate DateOfDays(std::int64_t days) {
  // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last and does not
  // disturb the month lengths before it.
  days += 719'468;
  // An era is 400 years, 146,097 days. Division truncates toward zero, so negative counts are
  // lowered first to round down: day -1 belongs to era -1, not 0.
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const std::int64_t day_of_era = days - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March as 0, so January and February are 10 and 11 and belong to the next
  // calendar year.
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const auto day = static_cast<unsigned>(day_of_year - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// What the server's timestamp output writes in the ISO style: the year with at least four
// digits (BC years counted from 1), the seconds' fraction without trailing zeros, " BC" last.
std::string TimestampText(std::int64_t micros) {
  // The two extreme values stand for the infinities and must be caught before they are taken for
  // dates.
  if (micros == std::numeric_limits<std::int64_t>::max()) return "infinity";
  if (micros == std::numeric_limits<std::int64_t>::min()) return "-infinity";
  std::int64_t days = micros / kMicrosPerDay;
  std::int64_t in_day = micros % kMicrosPerDay;
  // Brings the time of day into range for moments before 2000: -1 gives day -1 and 86,399,999,999
  // microseconds, which is 1999-12-31 23:59:59.999999.
  if (in_day < 0) {
    in_day += kMicrosPerDay;
    --days;
  }
  const CivilDate date = DateOfDays(days + kEpochShiftDays);
  const std::int64_t seconds = in_day / 1'000'000;
  std::int64_t fraction = in_day % 1'000'000;
  const bool before_christ = date.year <= 0;
  std::string text =
      fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", before_christ ? 1 - date.year : date.year,
                  date.month, date.day, seconds / 3600, seconds / 60 % 60, seconds % 60);
  if (fraction != 0) {
    // The width shrinks with each zero dropped, so leading zeros survive: 50,000 becomes 5 with
    // width 2, written ".05".
    int digits = 6;
    while (fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    text += fmt::format(".{:0{}}", fraction, digits);
  }
  if (before_christ) text += " BC";
  return text;
}

}  // namespace

bool BinaryReadable(unsigned type) {
  switch (type) {
    case type_oid::kBool:
    case type_oid::kInt8:
    case type_oid::kInt2:
    case type_oid::kInt4:
    case type_oid::kText:
    case type_oid::kVarchar:
    case type_oid::kTimestamp:
      return true;
    default:
      return false;
  }
}

bool BinaryIsText(unsigned type) { return type == type_oid::kText || type == type_oid::kVarchar; }

std::optional<std::int64_t> BinaryInteger(unsigned type, std::string_view bytes) {
  std::size_t want = type == type_oid::kInt2   ? 2
                     : type == type_oid::kInt4 ? 4
                     : type == type_oid::kInt8 ? 8
                                               : 0;
  // Types other than the three integers leave want at 0 and are refused whatever their length.
  if (want == 0 || bytes.size() != want) return std::nullopt;
  return BigEndian(bytes);
}

std::optional<bool> BinaryBool(std::string_view bytes) {
  if (bytes.size() != 1) return std::nullopt;
  return bytes[0] != 0;
}

std::optional<timeutil::ZonedTime> BinaryTimestamp(std::string_view bytes) {
  using namespace std::chrono;
  if (bytes.size() != 8) return std::nullopt;
  const std::int64_t micros = BigEndian(bytes);
  // 0001-01-01 and 10000-01-01 as microseconds from 2000-01-01.
  constexpr std::int64_t kFirst = -730'119 * kMicrosPerDay;
  constexpr std::int64_t kPastLast = 2'921'940 * kMicrosPerDay;
  // Both infinities fall outside these bounds too, and the check keeps the epoch shift below from
  // overflowing.
  if (micros < kFirst || micros >= kPastLast) return std::nullopt;
  const sys_time<microseconds> instant{microseconds{micros + kEpochShiftDays * kMicrosPerDay}};
  return timeutil::ZonedTime{instant, seconds{0}};
}

std::string BinaryAsText(unsigned type, std::string_view bytes) {
  if (BinaryIsText(type)) return std::string(bytes);
  if (type == type_oid::kBool) {
    auto value = BinaryBool(bytes);
    return value && *value ? "t" : "f";
  }
  if (type == type_oid::kTimestamp && bytes.size() == 8) return TimestampText(BigEndian(bytes));
  if (auto value = BinaryInteger(type, bytes)) return fmt::format("{}", *value);
  return std::string(bytes);
}

}  // namespace sql
