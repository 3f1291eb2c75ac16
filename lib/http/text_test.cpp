/*
 * Runs ParseInt64 over a table of texts, each with the value it must give or nullopt when it must
 * be refused.
 */
#include "http/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

// The one integer rule of route parameters, form fields and posted ids.
TEST(TextIntegerTest, OneOptionalSignThenDigitsWithinSixtyFourBits) {
  // The texts are std::string, not C strings, so that the last case can hold a NUL: its two
  // characters are '5' and '\0', and parsing stops after the first, short of the end.
  const struct {
    std::string text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"42", 42},
      {"+5", 5},
      {"-5", -5},
      {"-0", 0},
      {"007", 7},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"+9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"-+5", std::nullopt},
      {"++5", std::nullopt},
      {"--5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1e3", std::nullopt},
      {std::string("5\0", 2), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::text::ParseInt64(c.text), c.value) << '"' << c.text << '"';
  }
}

}  // namespace
