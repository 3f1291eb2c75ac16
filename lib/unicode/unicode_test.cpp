/*
 * Tests the UTF-8 functions and the upper-case mapping built on them. Tables of chosen texts cover
 * malformed input and edge cases, while two loops compare whole ranges: encoding against decoding
 * for every scalar value, and ToUpper against the C library for the mapped blocks.
 */
#include <gtest/gtest.h>
#include <locale.h>
#include <wctype.h>

#include <string>

#include "unicode/case.h"
#include "unicode/utf8.h"

namespace {

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(Utf8Test, CountsCodePointsAndRefusesMalformedSequences) {
  struct Case {
    std::string name;
    std::string text;
    std::optional<std::size_t> count;
  };
  // The text with a NUL is built with an explicit length, since a plain literal would end at the
  // NUL. Each malformed entry breaks one rule, so a failure printed with its name points at the
  // check concerned.
  const Case cases[] = {
      {"empty", "", 0},
      {"ascii", "abc", 3},
      {"embedded NUL", std::string("a\0b", 3), 3},
      {"255 Cyrillic letters are 510 bytes", Repeat("я", 255), 255},
      {"three- and four-byte forms", "€😀", 2},
      {"largest code point", "\xF4\x8F\xBF\xBF", 1},
      {"stray continuation byte", "a\x80", std::nullopt},
      {"truncated two-byte form", "\xD0", std::nullopt},
      {"truncated four-byte form", "\xF0\x9F\x98", std::nullopt},
      {"lead byte followed by ascii", "\xD0z", std::nullopt},
      {"overlong slash", "\xC0\xAF", std::nullopt},
      {"overlong three-byte form", "\xE0\x80\xAF", std::nullopt},
      {"overlong four-byte form", "\xF0\x80\x80\xAF", std::nullopt},
      {"surrogate", "\xED\xA0\x80", std::nullopt},
      {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", std::nullopt},
      {"byte FF", "\xFF", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::CountCodePoints(c.text), c.count) << c.name;
  }
}

TEST(Utf8Test, EncodingAndDecodingRoundTripForEveryScalarValue) {
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    // Surrogates have no UTF-8 form: AppendUtf8 would leave bytes empty and decoding would fail.
    // Their refusal is checked after the loop.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::string bytes;
    unicode::AppendUtf8(bytes, cp);
    auto decoded = unicode::DecodeFirst(bytes);
    ASSERT_TRUE(decoded) << std::hex << static_cast<unsigned>(cp);
    ASSERT_EQ(decoded->code_point, cp);
    ASSERT_EQ(decoded->length, bytes.size());
  }
  std::string surrogate;
  unicode::AppendUtf8(surrogate, 0xD800);
  EXPECT_EQ(surrogate, "");
}

TEST(CaseTest, UpperFirstChangesOnlyTheFirstCodePoint) {
  struct Case {
    std::string text;
    std::string upper;
  };
  // "ÿ" (U+00FF) maps to U+0178, far from the usual distance of 0x20. In the last entry "я" stays
  // small, because the stray byte before it makes the start undecodable and the whole text is
  // returned as it came.
  const Case cases[] = {
      {"", ""},
      {"тег обязательное поле", "Тег обязательное поле"},
      {"ёлка", "Ёлка"},
      {"url должен быть URI", "Url должен быть URI"},
      {"Название", "Название"},
      {"ÿes", "Ÿes"},
      {"ωμέγα", "ωμέγα"},  // outside the mapped blocks
      {"1 символ", "1 символ"},
      {"ß", "ß"},  // no single-code-point capital
      {"\xD0", "\xD0"},
      {"\x80я", "\x80я"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::UpperFirst(c.text), c.upper) << c.text;
  }
}

// glibc's C.UTF-8 locale carries the Unicode tables; the blocks covered here have been stable for
// many Unicode versions, so both must agree on every code point in them.
TEST(CaseTest, AgreesWithTheCLibraryOnLatinAndCyrillic) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) GTEST_SKIP() << "C.UTF-8 locale not installed";
  for (char32_t cp = 0; cp < 0x530; ++cp) {
    // Continues at 0x400 within the same pass, so U+0400 itself is compared.
    if (cp == 0x180) cp = 0x400;  // the blocks between are not mapped
    auto expected = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
    // EXPECT rather than ASSERT lets the loop report every mismatch and still reach freelocale.
    EXPECT_EQ(unicode::ToUpper(cp), expected) << std::hex << static_cast<unsigned>(cp);
  }
  freelocale(utf8);
}

}  // namespace
