/*
 * Compresses inputs of different kinds and sizes and decodes them again with a separate helper,
 * expecting exactly the original bytes. Further tests go through the levels, check that text
 * shrinks and that bad levels are refused, and make sure the helper itself rejects damaged
 * streams, since the round trips prove nothing without that.
 */
#include "compress/compress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compress/testing/decode.h"

namespace {

using compress::Coding;
using compress::testing::Decode;

// Appends whole paragraphs, so the result may be longer than asked, but no multi-byte UTF-8
// character is cut in half.
std::string RussianText(std::size_t bytes) {
  std::string text;
  while (text.size() < bytes) {
    text +=
        "<p>Съешь же ещё этих мягких французских булок, да выпей чаю. Ёлка, «кавычки» — "
        "тире.</p>\n";
  }
  return text;
}

std::string RandomBytes(std::size_t bytes) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(20);
  std::string out(bytes, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

struct Input {
  const char* name;
  std::string bytes;
};

std::vector<Input> Inputs() {
  // The edges are an empty body, NUL bytes that would end a C string, and random data that hardly
  // compresses and so tests the size bound of the output.
  return {
      {"empty", ""},
      {"one byte", "a"},
      {"NUL bytes", std::string(5, '\0')},
      {"Russian text", RussianText(4000)},
      {"1 MB of text", RussianText(1024 * 1024)},
      {"1 MB of random bytes", RandomBytes(1024 * 1024)},
  };
}

TEST(Compress, EveryCodingDecodesToExactlyTheInput) {
  for (const auto& input : Inputs()) {
    for (const Coding coding : {Coding::kGzip, Coding::kBrotli}) {
      const auto coded = compress::Compress(coding, input.bytes);
      // Must stop the test on an error, because the next line dereferences the result.
      ASSERT_TRUE(coded.has_value()) << input.name << ": " << coded.error().Text();
      EXPECT_EQ(Decode(coding, *coded), input.bytes)
          << input.name << " in " << compress::Token(coding);
    }
    EXPECT_EQ(compress::Compress(Coding::kIdentity, input.bytes), input.bytes) << input.name;
  }
}

TEST(Compress, EveryLevelDecodesToExactlyTheInput) {
  const std::string page = RussianText(20000);
  // Covers the levels one by one, since an encoder may use a different method at each.
  for (int level = 1; level <= 12; ++level) {
    const auto coded = compress::CompressAtLevel(Coding::kGzip, level, page);
    ASSERT_TRUE(coded.has_value()) << level;
    EXPECT_EQ(Decode(Coding::kGzip, *coded), page) << "gzip " << level;
  }
  for (int quality = 0; quality <= 11; ++quality) {
    const auto coded = compress::CompressAtLevel(Coding::kBrotli, quality, page);
    ASSERT_TRUE(coded.has_value()) << quality;
    EXPECT_EQ(Decode(Coding::kBrotli, *coded), page) << "br " << quality;
  }
}

TEST(Compress, TextShrinksAndLevelsOutsideTheRangeAreErrors) {
  const std::string page = RussianText(20000);
  for (const Coding coding : {Coding::kGzip, Coding::kBrotli}) {
    const auto coded = compress::Compress(coding, page);
    ASSERT_TRUE(coded.has_value());
    // The page repeats one paragraph, so even a moderate level must get it below a tenth.
    EXPECT_LT(coded->size(), page.size() / 10) << compress::Token(coding);
  }
  // For gzip, 13 is one above the highest level; for brotli, 12 and -1 lie just outside 0 to 11.
  EXPECT_FALSE(compress::CompressAtLevel(Coding::kGzip, 13, page).has_value());
  EXPECT_FALSE(compress::CompressAtLevel(Coding::kGzip, -1, page).has_value());
  EXPECT_FALSE(compress::CompressAtLevel(Coding::kBrotli, 12, page).has_value());
  EXPECT_FALSE(compress::CompressAtLevel(Coding::kBrotli, -1, page).has_value());
}

// The check above is only as good as its decoders: a stream cut short or followed by other bytes
// must not pass for the input.
TEST(Compress, DamagedStreamsDoNotDecode) {
  const std::string page = RussianText(5000);
  for (const Coding coding : {Coding::kGzip, Coding::kBrotli}) {
    const std::string coded = compress::Compress(coding, page).value();
    // One byte too many and one too few are the smallest damage at the end of a stream, and so the
    // easiest for a decoder to overlook.
    EXPECT_FALSE(Decode(coding, coded + "x")) << compress::Token(coding);
    EXPECT_FALSE(Decode(coding, coded.substr(0, coded.size() - 1))) << compress::Token(coding);
  }
}

}  // namespace
