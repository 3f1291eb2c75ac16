#include "compress/compress.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using compress::Coding;

// The decoders a browser would use, independent of the encoders under test. Decoding into room
// for more than the expected bytes, so that trailing garbage shows as a wrong size.
std::string Gunzip(const std::string& coded, std::size_t expected_size) {
  const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)>
      decompressor(libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  std::string out(expected_size + 64, '\0');
  std::size_t in_used = 0;
  std::size_t out_size = 0;
  const auto result = libdeflate_gzip_decompress_ex(decompressor.get(), coded.data(), coded.size(),
                                                    out.data(), out.size(), &in_used, &out_size);
  EXPECT_EQ(result, LIBDEFLATE_SUCCESS);
  EXPECT_EQ(in_used, coded.size()) << "bytes after the gzip member";
  out.resize(out_size);
  return out;
}

std::string Unbrotli(const std::string& coded, std::size_t expected_size) {
  std::string out(expected_size + 64, '\0');
  std::size_t out_size = out.size();
  EXPECT_EQ(
      BrotliDecoderDecompress(coded.size(), reinterpret_cast<const std::uint8_t*>(coded.data()),
                              &out_size, reinterpret_cast<std::uint8_t*>(out.data())),
      BROTLI_DECODER_RESULT_SUCCESS);
  out.resize(out_size);
  return out;
}

std::string Decode(Coding coding, const std::string& coded, std::size_t expected_size) {
  return coding == Coding::kGzip ? Gunzip(coded, expected_size) : Unbrotli(coded, expected_size);
}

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
      ASSERT_TRUE(coded.has_value()) << input.name << ": " << coded.error().Text();
      EXPECT_EQ(Decode(coding, *coded, input.bytes.size()), input.bytes)
          << input.name << " in " << compress::Token(coding);
    }
    EXPECT_EQ(compress::Compress(Coding::kIdentity, input.bytes), input.bytes) << input.name;
  }
}

TEST(Compress, EveryLevelDecodesToExactlyTheInput) {
  const std::string page = RussianText(20000);
  for (int level = 1; level <= 12; ++level) {
    const auto coded = compress::CompressAtLevel(Coding::kGzip, level, page);
    ASSERT_TRUE(coded.has_value()) << level;
    EXPECT_EQ(Gunzip(*coded, page.size()), page) << "gzip " << level;
  }
  for (int quality = 0; quality <= 11; ++quality) {
    const auto coded = compress::CompressAtLevel(Coding::kBrotli, quality, page);
    ASSERT_TRUE(coded.has_value()) << quality;
    EXPECT_EQ(Unbrotli(*coded, page.size()), page) << "br " << quality;
  }
}

TEST(Compress, TextShrinksAndLevelsOutsideTheRangeAreErrors) {
  const std::string page = RussianText(20000);
  for (const Coding coding : {Coding::kGzip, Coding::kBrotli}) {
    const auto coded = compress::Compress(coding, page);
    ASSERT_TRUE(coded.has_value());
    EXPECT_LT(coded->size(), page.size() / 10) << compress::Token(coding);
  }
  EXPECT_FALSE(compress::CompressAtLevel(Coding::kGzip, 13, page).has_value());
  EXPECT_FALSE(compress::CompressAtLevel(Coding::kGzip, -1, page).has_value());
  EXPECT_FALSE(compress::CompressAtLevel(Coding::kBrotli, 12, page).has_value());
  EXPECT_FALSE(compress::CompressAtLevel(Coding::kBrotli, -1, page).has_value());
}

}  // namespace
