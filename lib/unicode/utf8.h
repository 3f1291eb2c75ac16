#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Strict UTF-8: overlong forms, surrogates, code points above U+10FFFF, stray continuation bytes
// and truncated sequences are all invalid. Text from outside (form fields) may hold any bytes, so
// every function here answers "invalid" instead of guessing.
namespace unicode {

struct DecodedRune {
  char32_t code_point;
  std::size_t length;  // bytes taken from the input, 1 to 4
};

// The first code point of text; nullopt when text is empty or does not start with a valid sequence.
std::optional<DecodedRune> DecodeFirst(std::string_view text);

// The number of code points in text; nullopt when text is not valid UTF-8.
std::optional<std::size_t> CountCodePoints(std::string_view text);

// Appends the UTF-8 form of a code point; surrogates and values above U+10FFFF append nothing.
void AppendUtf8(std::string& out, char32_t code_point);

}  // namespace unicode
