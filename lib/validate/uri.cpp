#include "validate/uri.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

namespace validate {
namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsNonAscii(char c) { return static_cast<unsigned char>(c) >= 0x80; }
bool IsUnreserved(char c) {
  return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool IsSubDelim(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// C0 controls, DEL, and the C1 controls U+0080 to U+009F in their UTF-8 form.
bool HasControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool HasOnlyWellFormedEscapes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size() || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) return false;
    i += 2;
  }
  return true;
}

// Escapes are already known to be well formed, so "%" may stand for its escape here. Bytes above
// ASCII are let through as the UTF-8 of international names.
bool AllOf(std::string_view text, bool (*allowed)(char)) {
  return std::all_of(text.begin(), text.end(),
                     [allowed](char c) { return c == '%' || IsNonAscii(c) || allowed(c); });
}

bool IsRegNameChar(char c) { return IsUnreserved(c) || IsSubDelim(c); }
bool IsUserinfoChar(char c) { return IsRegNameChar(c) || c == ':'; }
bool IsPort(std::string_view text) { return std::all_of(text.begin(), text.end(), IsDigit); }

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool IsIpvFuture(std::string_view text) {
  if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) return false;
  auto dot = text.find('.');
  if (dot == std::string_view::npos || dot == 1 || dot + 1 == text.size()) return false;
  auto version = text.substr(1, dot - 1);
  auto rest = text.substr(dot + 1);
  return std::all_of(version.begin(), version.end(), IsHex) &&
         std::all_of(rest.begin(), rest.end(), [](char c) { return IsUserinfoChar(c); });
}

// An IPv6 address with an optional zone ("fe80::1%25eth0"), or an IPvFuture literal.
bool IsIpLiteral(std::string_view text) {
  if (IsIpvFuture(text)) return true;
  auto zone_start = text.find("%25");
  auto address = text.substr(0, zone_start);
  if (zone_start != std::string_view::npos) {
    auto zone = text.substr(zone_start + 3);
    if (zone.empty() || !AllOf(zone, IsUnreserved)) return false;
  }
  std::string terminated(address);
  in6_addr parsed;
  return inet_pton(AF_INET6, terminated.c_str(), &parsed) == 1;
}

bool IsHostAndPort(std::string_view text) {
  if (!text.empty() && text[0] == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    auto after = text.substr(close + 1);
    if (!after.empty() && (after[0] != ':' || !IsPort(after.substr(1)))) return false;
    return IsIpLiteral(text.substr(1, close - 1));
  }
  auto colon = text.rfind(':');
  if (colon != std::string_view::npos) {
    if (!IsPort(text.substr(colon + 1))) return false;
    text = text.substr(0, colon);
  }
  return AllOf(text, IsRegNameChar);
}

bool IsAuthority(std::string_view text) {
  auto at = text.rfind('@');
  if (at != std::string_view::npos) {
    if (!AllOf(text.substr(0, at), IsUserinfoChar)) return false;
    text = text.substr(at + 1);
  }
  return IsHostAndPort(text);
}

// The length of a leading scheme (ALPHA *( ALPHA / DIGIT / "+" / "-" / "." )) that a colon ends,
// or 0 when the text does not start with one.
std::size_t SchemeLength(std::string_view text) {
  if (text.empty() || !IsAlpha(text[0])) return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return i;
    if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

}  // namespace

bool IsRequestTarget(std::string_view text) {
  if (text.empty() || text.find('#') != std::string_view::npos) return false;
  if (HasControlCharacter(text) || !HasOnlyWellFormedEscapes(text)) return false;
  if (text == "*") return true;
  std::size_t scheme = SchemeLength(text);
  if (scheme == 0) return text[0] == '/';

  auto rest = text.substr(scheme + 1);
  rest = rest.substr(0, rest.find('?'));
  if (!rest.starts_with("//")) return true;  // a path or an opaque part ("mailto:a@b")
  rest.remove_prefix(2);
  return IsAuthority(rest.substr(0, rest.find('/')));
}

}  // namespace validate
