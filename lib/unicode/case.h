#pragma once

#include <string>
#include <string_view>

// Unicode simple upper-case mapping for the scripts this site writes in: Latin (Basic Latin,
// Latin-1 Supplement, Latin Extended-A) and Cyrillic (with its Supplement).
// Code points outside these blocks, and those without an upper-case form, map to themselves.
namespace unicode {

char32_t ToUpper(char32_t code_point);

// text with its first code point upper-cased; text that does not start with valid UTF-8 is
// returned unchanged.
std::string UpperFirst(std::string_view text);

}  // namespace unicode
