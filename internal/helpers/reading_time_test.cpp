/*
 * Tests the three steps between an article's HTML and the reading time shown with it: counting
 * words, turning words into minutes, and spelling the minutes in Russian. Each step has its own
 * table of inputs and expected results, so a failure points at one step and not at the chain. The
 * last test compares the processor time of two nested bodies, one four times the size of the
 * other.
 */
#include "internal/helpers/reading_time.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace {

TEST(ReadingTimeTest, CountsTheWordsAReaderSees) {
  struct Case {
    const char* name;
    std::string html;
    std::size_t words;
  } cases[] = {
      {"empty body", "", 0},
      {"markup only", "<p></p><img src=\"/a.png\" alt=\"картинка\"><hr>", 0},
      {"plain text", "Раз два  три\nчетыре", 4},
      {"tags are not words", "<p class=\"lead\">Один <a href=\"/x\">два</a></p>", 2},
      {"block elements split words", "<p>один</p><p>два</p><ul><li>три</li><li>four</li></ul>", 4},
      {"inline elements do not", "<p><b>при</b>вет, <em>м</em>ир</p>", 2},
      {"entities are characters", "один&nbsp;два&#160;три &amp; четыре", 4},
      {"a lone dash or quote is no word", "Это — «тест» - ok …", 3},
      {"numbers are words", "C++20 и 2024 год", 4},
      {"scripts and styles are not read",
       "<style>p { color: red }</style><p>видно</p><script>var hidden = 1;</script>", 1},
      {"comments are not read", "до<!-- скрыто здесь --> после", 2},
      {"code is read", "<pre><code>int main() { return 0; }</code></pre>", 4},
      {"broken markup still counts", "<p>один <b>два <i>три", 3},
      {"text with bytes that are not UTF-8", "один \xff два", 2},
  };
  // A word needs a letter or digit, so the dash, the quotes and the ellipsis in "Это — «тест» - ok
  // …" leave three. In the code sample "main()" and "0;" count while the lone braces do not, which
  // gives four.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(helpers::CountWords(c.html), c.words);
  }
}

TEST(ReadingTimeTest, MinutesAtAboutOneHundredEightyWordsAMinute) {
  struct Case {
    std::size_t words;
    std::size_t minutes;
  } cases[] = {{0, 1}, {1, 1}, {180, 1}, {181, 2}, {360, 2}, {900, 5}, {1801, 11}};
  // Minutes round up with a floor of one: 180 words fit one minute, 181 need two, and 1801 need
  // eleven because ten minutes hold 1800. Zero words still give one minute.
  for (const auto& c : cases) {
    EXPECT_EQ(helpers::ReadingMinutes(c.words), c.minutes) << c.words << " words";
  }
}

TEST(ReadingTimeTest, MinutesTakeTheRussianPluralForm) {
  struct Case {
    std::size_t minutes;
    const char* text;
  } cases[] = {
      {1, "1 минута"},    {2, "2 минуты"},    {3, "3 минуты"},     {4, "4 минуты"},
      {5, "5 минут"},     {10, "10 минут"},   {11, "11 минут"},    {12, "12 минут"},
      {14, "14 минут"},   {15, "15 минут"},   {20, "20 минут"},    {21, "21 минута"},
      {22, "22 минуты"},  {25, "25 минут"},   {100, "100 минут"},  {101, "101 минута"},
      {111, "111 минут"}, {112, "112 минут"}, {122, "122 минуты"}, {1011, "1011 минут"},
  };
  // The last digit picks the form unless the last two are 11 to 14: 21 takes "минута" and 122
  // "минуты", but 111 and 1011 take "минут".
  for (const auto& c : cases) {
    EXPECT_EQ(helpers::MinutesText(c.minutes), c.text);
  }
}

// The author's markup may nest as deep as it likes: the count neither recurses per level nor
// grows faster than the body.
TEST(ReadingTimeTest, DeepAndLongBodiesAreCountedInLinearTime) {
  auto nested = [](std::size_t depth) {
    std::string html;
    // The div is never closed, so each round opens one level deeper and adds exactly one word.
    for (std::size_t i = 0; i < depth; ++i) html += "<div>слово ";
    return html;
  };
  auto cpu_time = [](const std::string& html, std::size_t& words) {
    const auto start = std::clock();
    words = helpers::CountWords(html);
    return static_cast<double>(std::clock() - start);
  };
  std::size_t small_words = 0;
  std::size_t large_words = 0;
  const double small = cpu_time(nested(20'000), small_words);
  const double large = cpu_time(nested(80'000), large_words);
  EXPECT_EQ(small_words, 20'000u);
  EXPECT_EQ(large_words, 80'000u);
  // Both times are in clock ticks, hence CLOCKS_PER_SEC. The fixed 0.05 seconds keep the bound
  // above zero when the smaller run is too short for the clock to register.
  EXPECT_LT(large, 16 * small + 0.05 * CLOCKS_PER_SEC);
}

}  // namespace
