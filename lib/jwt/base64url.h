#pragma once

#include <optional>
#include <string>
#include <string_view>

// The URL-safe base64 alphabet without padding, as the compact token form uses it.
namespace jwt {

std::string Base64UrlEncode(std::string_view bytes);

// The decoded bytes, or nothing when the text is not the canonical encoding of some bytes: a
// character outside the alphabet (padding included), an impossible length, or stray low bits in
// the last character. Refusing non-canonical forms keeps one token from having several spellings.
std::optional<std::string> Base64UrlDecode(std::string_view text);

}  // namespace jwt
