/*
 * Runs EncodeData over a table of messages and compares whole payloads, covering mixed line ends,
 * dots at line starts and an embedded NUL.
 */
#include "smtp/data.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(EncodeData, AppliesTheTransparencyRules) {
  struct Case {
    // A std::string and not a C string, so the case with an embedded NUL keeps its 8 bytes.
    std::string message;
    std::string payload;
  };
  const std::vector<Case> cases = {
      {"", ".\r\n"},
      {"a", "a\r\n.\r\n"},
      {"a\r\n", "a\r\n.\r\n"},
      {".", "..\r\n.\r\n"},
      {".a\r\n.b\r\n", "..a\r\n..b\r\n.\r\n"},
      {"a.\r\n b.", "a.\r\n b.\r\n.\r\n"},  // only a dot at the start of a line counts
      {"a\nb", "a\r\nb\r\n.\r\n"},
      {"a\rb", "a\r\nb\r\n.\r\n"},
      {"a\n\rb", "a\r\n\r\nb\r\n.\r\n"},  // LF then CR: two line ends, not one
      {"a\r\r\nb", "a\r\n\r\nb\r\n.\r\n"},
      {"\n.\n", "\r\n..\r\n.\r\n"},
      {"x\r\n.\r\nRSET\r\n", "x\r\n..\r\nRSET\r\n.\r\n"},
      {"x\n.\r\nRSET", "x\r\n..\r\nRSET\r\n.\r\n"},
      {"x\r.\rRSET", "x\r\n..\r\nRSET\r\n.\r\n"},
      {std::string("nul\0byte", 8), std::string("nul\0byte\r\n.\r\n", 13)},
  };
  for (const auto& c : cases) {
    // PrintToString escapes control characters, so a failure shows where CR and LF stood.
    EXPECT_EQ(smtp::EncodeData(c.message), c.payload) << testing::PrintToString(c.message);
  }
}

}  // namespace
