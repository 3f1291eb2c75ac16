#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// The IMF-fixdate form of HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT").
namespace http {

std::string FormatHttpDate(std::chrono::system_clock::time_point when);

// Parses IMF-fixdate; anything else (including the obsolete forms) is nullopt, which makes a
// conditional request simply unconditional.
std::optional<std::chrono::sys_seconds> ParseHttpDate(std::string_view text);

}  // namespace http
