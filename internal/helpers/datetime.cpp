#include "internal/helpers/datetime.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>

#include <fmt/format.h>

namespace helpers {
namespace {

constexpr std::array<std::string_view, 12> kGenitiveMonths = {
    "января", "февраля", "марта",    "апреля",  "мая",    "июня",
    "июля",   "августа", "сентября", "октября", "ноября", "декабря"};

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int ToInt(std::string_view digits) {
  int value = 0;
  for (char c : digits) value = value * 10 + (c - '0');
  return value;
}

std::unexpected<errors::Error> ParseError(std::string_view text, std::string_view why) {
  return errors::Fail(fmt::format("parsing time \"{}\": {}", text, why));
}

}  // namespace

std::string_view getMonthStr(std::string_view month) {
  if (month.size() != 2 || !AllDigits(month)) return {};
  int number = ToInt(month);
  if (number < 1 || number > 12) return {};
  return kGenitiveMonths[static_cast<std::size_t>(number - 1)];
}

std::string FormatDateStr(const timeutil::ZonedTime& time) {
  auto local = time.Local();
  // The month is a calendar month (1-12), so its name is read straight from the table, without
  // the two-digit text getMonthStr takes.
  std::string_view month = local.month >= 1 && local.month <= 12
                               ? kGenitiveMonths[static_cast<std::size_t>(local.month - 1)]
                               : std::string_view();
  if (local.year < 0 || local.year > 9999) {
    return fmt::format("{} {} {:04}", local.day, month, local.year);
  }
  // Written by hand for the years of four digits: every preview of a list page pays this, and a
  // general formatter costs several times the few bytes it writes. Room for the 20 digits of any
  // day number, the longest name (16 bytes), two spaces and four digits.
  std::array<char, 48> text;
  char* out = std::to_chars(text.data(), text.data() + 20, local.day).ptr;
  *out++ = ' ';
  out = std::copy(month.begin(), month.end(), out);
  *out++ = ' ';
  const auto year = static_cast<int>(local.year);
  for (int unit = 1000; unit > 0; unit /= 10) *out++ = static_cast<char>('0' + year / unit % 10);
  return std::string(text.data(), out);
}

std::string FormatDateForm(const timeutil::ZonedTime& time) {
  auto local = time.Local();
  return fmt::format("{:04}-{:02}-{:02}", local.year, local.month, local.day);
}

errors::Result<timeutil::ZonedTime> ParseDateTime(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
    return ParseError(text, "want the form YYYY-MM-DD");
  }
  std::string_view year = text.substr(0, 4), month = text.substr(5, 2), day = text.substr(8, 2);
  if (!AllDigits(year) || !AllDigits(month) || !AllDigits(day)) {
    return ParseError(text, "want the form YYYY-MM-DD");
  }
  int m = ToInt(month);
  if (m < 1 || m > 12) return ParseError(text, "month out of range");
  std::chrono::year_month_day date{std::chrono::year{ToInt(year)},
                                   std::chrono::month{static_cast<unsigned>(m)},
                                   std::chrono::day{static_cast<unsigned>(ToInt(day))}};
  if (!date.ok()) return ParseError(text, "day out of range");
  return timeutil::MidnightUtc(ToInt(year), static_cast<unsigned>(m),
                               static_cast<unsigned>(ToInt(day)));
}

}  // namespace helpers
