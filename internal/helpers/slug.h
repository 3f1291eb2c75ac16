#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Addresses of articles and tags made from their titles. The router compares path segments byte
// for byte and never decodes them, so an address that a browser would percent-encode (Cyrillic,
// blanks) could never be reached from its own link: only Latin letters, digits, hyphens,
// underscores and dots may appear in one (see validate::IsSlug). When the author leaves the field
// empty, the address is made from the title by transliteration: GOST 7.79-2000 system B, adapted
// for addresses (lower case, no apostrophes or signs), the same table the page script uses.
namespace helpers {

// The longest address made from a title, in characters (all ASCII).
inline constexpr std::size_t kLongestMadeSlug = 120;

// The address for a title: Russian letters spelt in Latin, Latin letters in lower case, digits as
// they are, every other run of characters (blanks, punctuation, letters of other alphabets, bytes
// that are no UTF-8) one hyphen; no hyphen at either end; at most kLongestMadeSlug characters.
// Empty when the title has nothing to spell.
std::string SlugFromTitle(std::string_view title);

}  // namespace helpers
