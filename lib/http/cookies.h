#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/errors.h"

// Request cookies ("Cookie: a=1; b=2") and response cookies ("Set-Cookie").
namespace http {

// The most cookies read from one request: browsers keep at most 180 (Chrome) or 150 (Firefox)
// for one site, so a request with more was not sent by one, and the rest are not looked at.
inline constexpr std::size_t kMaxCookies = 180;

// Name/value pairs of one Cookie header, in order, pointing into `header`, at most max_cookies
// of them (the rest of the header is not read). Pieces without '=' or with an empty name are
// skipped; a value in double quotes loses its quotes.
std::vector<std::pair<std::string_view, std::string_view>> ParseCookieHeader(
    std::string_view header, std::size_t max_cookies = kMaxCookies);

struct Cookie {
  enum class SameSite { kUnset, kLax, kStrict, kNone };

  std::string name;
  std::string value;
  std::string path;
  std::string domain;
  std::optional<std::chrono::system_clock::time_point> expires;
  std::optional<std::int64_t> max_age;  // seconds
  bool secure = false;
  bool http_only = false;
  SameSite same_site = SameSite::kUnset;
};

// The Set-Cookie value for a cookie. A name that is not a token, or a value, path or domain with
// characters a cookie cannot carry (controls, blanks, '"', ',', ';', '\\') is an error, so that
// no caller can split the header.
errors::Result<std::string> FormatSetCookie(const Cookie& cookie);

}  // namespace http
