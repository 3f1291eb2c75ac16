/*
 * Pins the exact text for known bytes in both alphabets, then the texts that must be refused, then
 * what the lenient reading admits beyond the canonical one. Valid cases run in both directions, so
 * an encoder and a decoder that share a mistake still fail against the fixed text.
 */
#include "base64/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectorsInBothAlphabets) {
  struct Case {
    std::string bytes;
    std::string standard;
    std::string url;
  };
  // The lengths cover all three remainders modulo 3, and so no padding, one "=" and two.
  const std::vector<Case> cases = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff", "+/8=", "-_8"},  // the two digits where the alphabets differ
      {std::string("\0\0\0", 3), "AAAA", "AAAA"},
      {"Username:", "VXNlcm5hbWU6", "VXNlcm5hbWU6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64::Encode(c.bytes), c.standard);
    // An empty optional never equals a string, so a refusal fails here too.
    EXPECT_EQ(base64::Decode(c.standard), c.bytes) << c.standard;
    EXPECT_EQ(base64::UrlEncode(c.bytes), c.url);
    EXPECT_EQ(base64::UrlDecode(c.url), c.bytes) << c.url;
  }
}

TEST(Base64, RefusesNonCanonicalText) {
  // Wrong padding, stray low bits, digits of the other alphabet, blanks and misplaced "=". The
  // length given with the last text keeps its NUL, which a plain literal would lose.
  const std::vector<std::string> standard = {
      "Zg",   "Zg=",  "Zg===", "Z===",     "Zm9v====",
      "Zh==", "Zm9=", "-_8=",  "Zm 9v",    "Zm9v\n",
      "Zm=v", "=Zm9", "Zm9vY", "Zm9vYg=A", std::string("Zm9\0", 4)};
  for (const auto& text : standard) {
    EXPECT_EQ(base64::Decode(text), std::nullopt) << text;
  }
  // Here padding itself is an error. "Zm9" has a valid length, but 9 is digit 61, binary 111101,
  // whose two unused bits are 01.
  const std::vector<std::string> url = {"Zg==",  "Zm8=",   "Z",    "Zm9vY",
                                        "Zh",    "Zm9",    "+_8",  "-/8",
                                        "Zm 9v", "Zm9v\n", "Zm.v", std::string("Zm9v\0", 5)};
  for (const auto& text : url) {
    EXPECT_EQ(base64::UrlDecode(text), std::nullopt) << text;
  }
}

// The lenient reading of basic credentials: the unused low bits of the last character are
// ignored, and every other rule of the canonical reading still holds.
TEST(Base64, LenientDecodingIgnoresOnlyTheLastCharactersLowBits) {
  // In "YR==" the R is 17, binary 010001: the first two bits complete the "a", and the other four,
  // 0001, are what only the lenient reading ignores.
  const struct {
    std::string text;
    std::optional<std::string> decoded;
    bool stray_bits = false;  // refused by the canonical reading
  } cases[] = {
      {"", ""},
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YWJj", "abc"},
      {"dXNlcjpwYTpzcw==", "user:pa:ss"},
      {"YR==", "a", true},   // stray low bits after one byte
      {"YWJ=", "ab", true},  // and after two
      {"YQ", std::nullopt},
      {"YQ=", std::nullopt},
      {"Y===", std::nullopt},
      {"=YQ=", std::nullopt},
      {"YW=j", std::nullopt},
      {"YW-j", std::nullopt},
      {"YW j", std::nullopt},
      {"YWJjZ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64::Decode(c.text, base64::Strictness::kAnyLowBits), c.decoded);
    // Without stray bits both readings must agree, on refusals as well as on decoded bytes.
    EXPECT_EQ(base64::Decode(c.text), c.stray_bits ? std::nullopt : c.decoded);
  }
}

}  // namespace
