/*
 * Pins down the literal syntax through two tables, one of accepted texts with their numbers and
 * one of rejected texts with the exact reason. The reasons are compared in full because the
 * messages for bad settings repeat them.
 */
#include "internal/services/env/integer.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Covers the edges of the rules: "0_17" is octal 15, since the underscore may follow the prefix
// zero, and both ends of the 64-bit range are accepted.
TEST(ParseIntegerTest, ReadsLiterals) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"", 0},
      {"0", 0},
      {"7", 7},
      {"+7", 7},
      {"-7", -7},
      {"010", 8},
      {"00", 0},
      {"0_17", 15},
      {"0x10", 16},
      {"0X1f", 31},
      {"-0x10", -16},
      {"0o17", 15},
      {"0O17", 15},
      {"0b101", 5},
      {"0B1", 1},
      {"1_000", 1000},
      {"1_000_000", 1000000},
      {"0x_ff", 255},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"0x7fffffffffffffff", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    std::expected<std::int64_t, std::string> value = env::ParseInteger(text);
    ASSERT_TRUE(value.has_value()) << value.error();
    EXPECT_EQ(*value, expected);
  }
}

// Blanks are not trimmed, so " 1" fails. The overflowing number with a final x must report invalid
// syntax, which holds only while the parser reads on after an overflow. The last case checks the
// escapes: newline, quote, backslash and a control byte come out on one line.
TEST(ParseIntegerTest, RejectsWhatIsNoLiteral) {
  const std::pair<const char*, const char*> cases[] = {
      {"ten", "parsing \"ten\": invalid syntax"},
      {" 1", "parsing \" 1\": invalid syntax"},
      {"1 ", "parsing \"1 \": invalid syntax"},
      {"1.5", "parsing \"1.5\": invalid syntax"},
      {"-", "parsing \"-\": invalid syntax"},
      {"+-1", "parsing \"+-1\": invalid syntax"},
      {"08", "parsing \"08\": invalid syntax"},
      {"0x", "parsing \"0x\": invalid syntax"},
      {"0b102", "parsing \"0b102\": invalid syntax"},
      {"0o8", "parsing \"0o8\": invalid syntax"},
      {"12a", "parsing \"12a\": invalid syntax"},
      {"_1", "parsing \"_1\": invalid syntax"},
      {"1_", "parsing \"1_\": invalid syntax"},
      {"1__0", "parsing \"1__0\": invalid syntax"},
      {"0_", "parsing \"0_\": invalid syntax"},
      {"0x_", "parsing \"0x_\": invalid syntax"},
      {"9223372036854775808", "parsing \"9223372036854775808\": value out of range"},
      {"-9223372036854775809", "parsing \"-9223372036854775809\": value out of range"},
      {"0x10000000000000000", "parsing \"0x10000000000000000\": value out of range"},
      {"99999999999999999999x", "parsing \"99999999999999999999x\": invalid syntax"},
      {"1\n\"\\\x01", "parsing \"1\\n\\\"\\\\\\x01\": invalid syntax"},
  };
  for (const auto& [text, reason] : cases) {
    SCOPED_TRACE(text);
    std::expected<std::int64_t, std::string> value = env::ParseInteger(text);
    // The value is streamed just when the check fails, that is, when there is one to show.
    ASSERT_FALSE(value.has_value()) << *value;
    EXPECT_EQ(value.error(), reason);
  }
}

}  // namespace
