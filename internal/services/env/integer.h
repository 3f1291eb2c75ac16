#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace env {

// Reads a signed 64-bit integer literal: an optional sign, then decimal digits, or a base prefix
// "0x", "0o" or "0b" (either case), or a leading "0" for octal; a single "_" may stand between
// digits (and after a prefix). The empty text is 0. On failure the reason names the text:
// `parsing "ten": invalid syntax`, `parsing "...": value out of range`.
std::expected<std::int64_t, std::string> ParseInteger(std::string_view text);

}  // namespace env
