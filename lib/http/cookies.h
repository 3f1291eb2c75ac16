#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/errors.h"

// Request cookies ("Cookie: a=1; b=2") and response cookies ("Set-Cookie").
namespace http {

// Name/value pairs of one Cookie header, in order, pointing into `header`. Pieces without '='
// or with an empty name are skipped; a value in double quotes loses its quotes.
std::vector<std::pair<std::string_view, std::string_view>> ParseCookieHeader(
    std::string_view header);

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
