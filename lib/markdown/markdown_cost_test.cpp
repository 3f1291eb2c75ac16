// Rendering cost stays linear in the size of the source on the inputs that make Markdown parsers
// quadratic: deep nesting of brackets, emphasis, quotes and backticks, long table rows, many
// links. Four times the input may take at most sixteen times as long (linear would be four; a
// quadratic parser takes sixteen on the nose and more once caches overflow), each figure the
// least thread CPU time of three runs so that a busy machine does not fail the test. Typography and
// highlighting are on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "http/testing/cost_growth.h"
#include "markdown/markdown.h"

namespace markdown {
namespace {

struct CostCase {
  const char* name;
  std::string prefix;  // once, before the repetitions
  std::string unit;    // repeated to make the input
  std::string suffix;  // once, after the repetitions
  std::size_t small = 100'000;
};

void PrintTo(const CostCase& c, std::ostream* os) { *os << c.name; }

std::string Repeat(const std::string& unit, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text += unit;
  return text;
}

// The least thread CPU time of three renderings: other load on the machine does not count.
double BestSeconds(const std::string& source) {
  bool rendered = true;
  const auto least = http::testing::LeastCpuTime([&] {
    rendered = ToHtml(source, {.typography = true, .highlight = true}).has_value() && rendered;
  });
  EXPECT_TRUE(rendered);
  return std::chrono::duration<double>(least).count();
}

class CostTest : public testing::TestWithParam<CostCase> {};

TEST_P(CostTest, FourTimesTheInputTakesAtMostSixteenTimesAsLong) {
  const CostCase& c = GetParam();
  const std::size_t small = c.small;
  const double small_seconds = BestSeconds(c.prefix + Repeat(c.unit, small) + c.suffix);
  const double large_seconds = BestSeconds(c.prefix + Repeat(c.unit, 4 * small) + c.suffix);
  // Below a millisecond the clock and the allocator are all one measures.
  EXPECT_LE(large_seconds, 16 * std::max(small_seconds, 1e-3))
      << small_seconds << " s for 100 KB, " << large_seconds << " s for 400 KB";
}

INSTANTIATE_TEST_SUITE_P(
    Pathological, CostTest,
    testing::Values(
        CostCase{"open_brackets", "", "[", ""}, CostCase{"stars", "", "*", ""},
        CostCase{"quotes", "", ">", "a"}, CostCase{"backticks", "", "`", ""},
        CostCase{"star_letters", "", "*a", ""}, CostCase{"mixed_emphasis", "", "_a*", ""},
        CostCase{"open_links", "", "[a](", ""}, CostCase{"image_brackets", "", "![[]()", ""},
        CostCase{"closing_brackets", "", "[]", "]]]]"},
        CostCase{"table_columns", "", "|a", "|\n|-|-|\n"},
        CostCase{"straight_quotes", "", "\" «\"", ""}, CostCase{"short_words", "", "в и а ", ""},
        CostCase{"code_block_lines", "", "```cpp\n", ""}, CostCase{"email_like", "", "a@", ""},
        // Highlighted code: one block under the size limit, and many small ones.
        CostCase{"highlighted_block_lines", "```cpp\n", "s = \"a\\\"b\" /* c */ + 'd'; // e\n", "",
                 50'000},
        CostCase{"highlighted_blocks", "", "```cpp\nint a = \"x\"; /* y */\n```\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace markdown
