/*
 * Turns the text of an integer setting into a signed 64-bit number, or into a one-line reason that
 * quotes the text. ParseInteger strips the sign, picks the base from the prefix, then builds the
 * magnitude as an unsigned number in one pass and applies the sign last. Failure and Quote shape
 * the reason from the whole original text, sign and prefix included.
 */
#include "internal/services/env/integer.h"

#include <cstdio>
#include <limits>

namespace env {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Letters count up to 35 whatever the base, so the caller must still compare with it: 'a' gives
// 10, which base 16 accepts and base 10 rejects.
int DigitValue(char c) {
  char lower = LowerAscii(c);
  if (lower >= '0' && lower <= '9') return lower - '0';
  if (lower >= 'a' && lower <= 'z') return lower - 'a' + 10;
  return -1;
}

// The text in double quotes with control characters, quotes and backslashes escaped, so that a
// reason stays one readable line whatever the value holds.
std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        // The cast matters where char is signed: a byte from 0x80 up would be negative, pass as
        // below 0x20 and break UTF-8 text into escapes.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          // Room for a backslash, 'x', two hex digits and the terminating null.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
          quoted += hex;
        } else {
          quoted += c;
        }
    }
  }
  quoted += '"';
  return quoted;
}

std::unexpected<std::string> Failure(std::string_view text, std::string_view reason) {
  return std::unexpected("parsing " + Quote(text) + ": " + std::string(reason));
}

}  // namespace

std::expected<std::int64_t, std::string> ParseInteger(std::string_view text) {
  if (text.empty()) return 0;
  std::string_view digits = text;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  // The underscore rule treats a base prefix like a digit: "0x_1f" and "0_17" are allowed.
  bool after_digit = false;
  // A lone "0" stays decimal, as there is no second character to inspect.
  if (digits.size() >= 2 && digits[0] == '0') {
    switch (LowerAscii(digits[1])) {
      case 'x':
        base = 16;
        digits.remove_prefix(2);
        break;
      case 'o':
        base = 8;
        digits.remove_prefix(2);
        break;
      case 'b':
        base = 2;
        digits.remove_prefix(2);
        break;
      // Drops just the zero, so "010" reads "10" in base 8 and gives 8, while "08" fails on the
      // digit 8.
      default:
        base = 8;
        digits.remove_prefix(1);
    }
    after_digit = true;
  }

  // The negative side reaches one further: 2^63 against 2^63 - 1.
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63 : std::uint64_t{std::numeric_limits<std::int64_t>::max()};
  std::uint64_t value = 0;
  bool seen_digit = false;
  bool out_of_range = false;
  bool after_underscore = false;
  for (char c : digits) {
    if (c == '_') {
      if (!after_digit) return Failure(text, "invalid syntax");
      after_digit = false;
      after_underscore = true;
      continue;
    }
    int digit = DigitValue(c);
    if (digit < 0 || digit >= base) return Failure(text, "invalid syntax");
    after_digit = true;
    after_underscore = false;
    seen_digit = true;
    auto d = static_cast<std::uint64_t>(digit);
    // Tests before multiplying, so value cannot wrap. For 9223372036854775808 the last step
    // compares 922337203685477580 with (limit - 8) / 10 = 922337203685477579 and reports the
    // overflow; with a minus sign the limit is one higher and the digit fits.
    if (value > (limit - d) / static_cast<std::uint64_t>(base)) {
      out_of_range = true;  // keep reading: a syntax error further on is the better reason
    } else {
      value = value * static_cast<std::uint64_t>(base) + d;
    }
  }
  // Catches what the loop cannot see: no digits at all ("-", "0x") and a trailing underscore
  // ("1_").
  if (!seen_digit || after_underscore) return Failure(text, "invalid syntax");
  if (out_of_range) return Failure(text, "value out of range");
  if (!negative) return static_cast<std::int64_t>(value);
  // 2^63 does not fit in int64_t, so the minimum is returned directly instead of by negation.
  if (value == limit) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(value);
}

}  // namespace env
