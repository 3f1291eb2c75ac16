/*
 * Converts between UTF-8 bytes and code points. DecodeFirst holds all the validity checks, and
 * CountCodePoints applies it repeatedly, cutting off each decoded sequence, so both accept the
 * same texts. AppendUtf8 goes the other way and writes the shortest form.
 */
#include "unicode/utf8.h"

namespace unicode {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::optional<DecodedRune> DecodeFirst(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Through unsigned char, since a signed char would make bytes from 0x80 up negative and let them
  // pass as ASCII below.
  auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return DecodedRune{lead, 1};

  std::size_t length;
  char32_t code_point;
  char32_t smallest;  // below this the sequence is an overlong form
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, smallest = 0x10000;
  } else {
    // Continuation bytes (0x80 to 0xBF) and leads from 0xF8 up end here.
    return std::nullopt;
  }
  // Must precede the loop, which reads text[i] without a bounds check.
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (!IsContinuation(byte)) return std::nullopt;
    // Each continuation byte adds six bits: for "я" (D1 8F) the lead leaves 0x11, and 0x11 << 6 |
    // 0x0F gives 0x44F.
    code_point = (code_point << 6) | (byte & 0x3F);
  }
  // C0 AF decodes to 0x2F, below 0x80, and is refused as overlong.
  if (code_point < smallest || code_point > 0x10FFFF) return std::nullopt;
  if (code_point >= 0xD800 && code_point <= 0xDFFF) return std::nullopt;
  return DecodedRune{code_point, length};
}

std::optional<std::size_t> CountCodePoints(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    auto rune = DecodeFirst(text);
    if (!rune) return std::nullopt;
    text.remove_prefix(rune->length);
    ++count;
  }
  return count;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    if (cp >= 0xD800 && cp <= 0xDFFF) return;
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace unicode
