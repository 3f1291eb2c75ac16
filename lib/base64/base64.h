#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64 in the two alphabets of RFC 4648: the standard one with "=" padding (SMTP
// authentication, HTTP basic credentials) and the URL-safe one without padding (access tokens).
//
// Decoding accepts only the canonical encoding of some bytes: no character outside the alphabet
// (no blanks or line breaks), padding exactly where and as long as the length demands, and no
// stray low bits in the last character. That keeps one value from having several spellings.
// Clients of HTTP basic authentication are not all that careful, so the standard alphabet can
// also be read leniently: the last character's unused low bits may then be anything, and every
// other rule still holds.
namespace base64 {

enum class Strictness {
  kCanonical,
  kAnyLowBits,  // the unused low bits of the last character are ignored
};

std::string Encode(std::string_view bytes);
std::optional<std::string> Decode(std::string_view text,
                                  Strictness strictness = Strictness::kCanonical);

std::string UrlEncode(std::string_view bytes);
std::optional<std::string> UrlDecode(std::string_view text);

}  // namespace base64
