#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace http {

// Standard base64 with padding (RFC 4648 section 4): the length must be a multiple of four,
// '=' may only end the text, and any other character outside the alphabet fails.
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace http
