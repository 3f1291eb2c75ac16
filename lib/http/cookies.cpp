/*
 * Splits a Cookie header into pairs and builds a Set-Cookie value. Parsing is lenient: it returns
 * views into the caller's header, which must outlive them, and passes over malformed pieces.
 * Formatting is strict: it tests name, value, path and domain before it builds anything, so a
 * refused cookie gives an error and no partial text.
 */
#include "http/cookies.h"

#include <string>

#include "http/http_date.h"
#include "http/text.h"

namespace http {
namespace {

bool IsTokenChar(char c) {
  // Bytes from 128 up are refused whether char is signed (they are negative) or not.
  if (c <= 32 || c >= 127) return false;
  static constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  return kSeparators.find(c) == std::string_view::npos;
}

bool IsCookieValueChar(char c) {
  return c > 32 && c < 127 && c != '"' && c != ',' && c != ';' && c != '\\';
}

// Spaces and commas may stand here, but ';' would start another attribute.
bool IsAttributeChar(char c) { return c >= 32 && c < 127 && c != ';'; }

template <class Pred>
bool All(std::string_view s, Pred pred) {
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::pair<std::string_view, std::string_view>> ParseCookieHeader(
    std::string_view header, std::size_t max_cookies) {
  std::vector<std::pair<std::string_view, std::string_view>> cookies;
  // Counts only the pairs kept, so skipped pieces take no share of the bound.
  while (!header.empty() && cookies.size() < max_cookies) {
    const std::size_t semi = header.find(';');
    const std::string_view piece = text::TrimBlanks(header.substr(0, semi));
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = text::TrimBlanks(piece.substr(0, eq));
    std::string_view value = text::TrimBlanks(piece.substr(eq + 1));
    if (name.empty()) continue;
    // A lone quote is both front and back; without the size test, size - 2 would wrap.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    cookies.emplace_back(name, value);
  }
  return cookies;
}

errors::Result<std::string> FormatSetCookie(const Cookie& cookie) {
  // All accepts an empty text, so an empty name needs its own test.
  if (cookie.name.empty() || !All(cookie.name, IsTokenChar)) {
    return errors::Fail("cookie: invalid name");
  }
  if (!All(cookie.value, IsCookieValueChar)) return errors::Fail("cookie: invalid value");
  if (!All(cookie.path, IsAttributeChar) || !All(cookie.domain, IsAttributeChar)) {
    return errors::Fail("cookie: invalid path or domain");
  }
  std::string out = cookie.name + "=" + cookie.value;
  if (!cookie.path.empty()) out += "; path=" + cookie.path;
  if (!cookie.domain.empty()) out += "; domain=" + cookie.domain;
  if (cookie.expires) out += "; expires=" + FormatHttpDate(*cookie.expires);
  // Tests presence, not value: a max-age of 0 is still written.
  if (cookie.max_age) out += "; max-age=" + std::to_string(*cookie.max_age);
  if (cookie.http_only) out += "; HttpOnly";
  if (cookie.secure) out += "; secure";
  switch (cookie.same_site) {
    case Cookie::SameSite::kUnset:
      break;
    case Cookie::SameSite::kLax:
      out += "; SameSite=Lax";
      break;
    case Cookie::SameSite::kStrict:
      out += "; SameSite=Strict";
      break;
    case Cookie::SameSite::kNone:
      out += "; SameSite=None";
      break;
  }
  return out;
}

}  // namespace http
