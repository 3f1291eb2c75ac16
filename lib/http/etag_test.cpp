#include "http/etag.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "http/testing/cost_growth.h"

namespace {

TEST(StrongETagTest, QuotedHexDigestThatFollowsEveryByte) {
  const std::string tag = http::StrongETag("<html>привет</html>");
  ASSERT_EQ(tag.size(), 34u);
  EXPECT_EQ(tag.front(), '"');
  EXPECT_EQ(tag.back(), '"');
  for (std::size_t i = 1; i + 1 < tag.size(); ++i) {
    EXPECT_NE(std::string_view("0123456789abcdef").find(tag[i]), std::string_view::npos) << tag;
  }
  // Stable across calls (and, being a fixed hash, across runs and instances).
  EXPECT_EQ(http::StrongETag("<html>привет</html>"), tag);
  // One changed byte, one byte more or less, or a zero byte inside: another tag.
  EXPECT_NE(http::StrongETag("<html>привет</html!"), tag);
  EXPECT_NE(http::StrongETag("<html>привет</html>\n"), tag);
  EXPECT_NE(http::StrongETag("<html>привет</html"), tag);
  EXPECT_NE(http::StrongETag(std::string("a\0b", 3)), http::StrongETag(std::string("a\0c", 3)));
  EXPECT_NE(http::StrongETag(""), http::StrongETag(std::string(1, '\0')));
}

TEST(StrongETagTest, KnownDigestSoThatEveryBuildAgrees) {
  // A build with another hash (or another byte order in the text) would send every client a new
  // tag after an upgrade and lose every cached page; this pins the digest of "".
  EXPECT_EQ(http::StrongETag(""), "\"99aa06d3014798d86001c324468d497f\"");
}

TEST(IfNoneMatchTest, StarListsWeakComparisonAndMalformedFields) {
  const std::string tag = "\"abc\"";
  const struct {
    std::string field;
    bool matches;
  } cases[] = {
      {"\"abc\"", true},
      {"\"abd\"", false},
      {"\"ab\"", false},
      {"\"abcd\"", false},
      {"abc", false},  // not quoted
      {"*", true},
      {"  *\t", true},
      {"\"x\", \"abc\"", true},
      {"\"abc\",\"x\"", true},
      {"\"x\" , \"y\"", false},
      {"W/\"abc\"", true},   // weak comparison: the prefix is ignored
      {"w/\"abc\"", false},  // the prefix is case-sensitive
      {"\"x\", W/\"abc\"", true},
      {", ,\"abc\",", true},  // empty list elements are allowed
      {"", false},
      {"   ", false},
      {",", false},
      {"\"abc", false},          // unterminated
      {"\"abc\" \"x\"", false},  // a missing comma
      {"\"abc\"x", false},
      {"\"x\", garbage, \"abc\"", false},  // a malformed element spoils the list
      {"\"abc\", *", false},               // "*" only on its own
      {"\"a bc\"", false},                 // a blank is no entity-tag character
      {"\"abc\"\r\n", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::IfNoneMatchMatches(c.field, tag), c.matches) << "[" << c.field << "]";
  }
}

TEST(IfNoneMatchTest, OwnTagMayBeWeakAndIsComparedByItsOpaquePart) {
  EXPECT_TRUE(http::IfNoneMatchMatches("\"abc\"", "W/\"abc\""));
  EXPECT_TRUE(http::IfNoneMatchMatches("W/\"abc\"", "W/\"abc\""));
  // A garbled own tag matches no list.
  EXPECT_FALSE(http::IfNoneMatchMatches("abc", "abc"));
  const std::string real = http::StrongETag("page");
  EXPECT_TRUE(http::IfNoneMatchMatches(real, real));
  EXPECT_TRUE(http::IfNoneMatchMatches("W/" + real, real));
  EXPECT_FALSE(http::IfNoneMatchMatches(http::StrongETag("other page"), real));
}

TEST(IfNoneMatchTest, CostGrowsLinearlyWithTheField) {
  // A client may send a field as long as the header limit allows: many tags, many commas.
  const http::testing::RepeatedInput shape{"", "W/\"0123456789abcdef\", ,", "\"abc\""};
  const std::size_t count = 64 * 1024 / shape.unit.size();
  EXPECT_LT(http::testing::PerByteGrowth(shape, count, 16,
                                         [](std::string_view field) {
                                           EXPECT_TRUE(http::IfNoneMatchMatches(field, "\"abc\""));
                                         }),
            4.0);
}

}  // namespace
