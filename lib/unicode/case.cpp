#include "unicode/case.h"

#include "unicode/utf8.h"

namespace unicode {
namespace {

bool IsOdd(char32_t c) { return (c & 1) != 0; }

// Ranges where capital and small letters alternate: the small one is the odd (or the even) member
// of each pair and follows its capital directly.
char32_t PairedUpper(char32_t c, bool small_is_odd) { return IsOdd(c) == small_is_odd ? c - 1 : c; }

char32_t LatinUpper(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 0x20;
  if (c == 0xB5) return 0x39C;  // micro sign -> Greek capital mu
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x12F) return PairedUpper(c, true);
  if (c == 0x131) return U'I';  // dotless i
  if (c >= 0x132 && c <= 0x137) return PairedUpper(c, true);
  if (c >= 0x139 && c <= 0x148) return PairedUpper(c, false);
  if (c >= 0x14A && c <= 0x177) return PairedUpper(c, true);
  if (c >= 0x179 && c <= 0x17E) return PairedUpper(c, false);
  if (c == 0x17F) return U'S';  // long s
  return c;
}

char32_t CyrillicUpper(char32_t c) {
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0x460 && c <= 0x481) return PairedUpper(c, true);
  if (c >= 0x48A && c <= 0x4BF) return PairedUpper(c, true);
  if (c >= 0x4C1 && c <= 0x4CE) return PairedUpper(c, false);
  if (c == 0x4CF) return 0x4C0;  // palochka
  if (c >= 0x4D0 && c <= 0x52F) return PairedUpper(c, true);
  return c;
}

}  // namespace

char32_t ToUpper(char32_t c) {
  if (c < 0x180) return LatinUpper(c);
  if (c >= 0x400 && c < 0x530) return CyrillicUpper(c);
  return c;
}

std::string UpperFirst(std::string_view text) {
  auto first = DecodeFirst(text);
  if (!first) return std::string(text);
  std::string out;
  out.reserve(text.size() + 1);
  AppendUtf8(out, ToUpper(first->code_point));
  out.append(text.substr(first->length));
  return out;
}

}  // namespace unicode
