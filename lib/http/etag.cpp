#include "http/etag.h"

#include "http/text.h"

#include <xxhash.h>

#include <optional>

namespace http {
namespace {

constexpr std::string_view kHexDigits = "0123456789abcdef";

void AppendHex(std::string& out, XXH64_hash_t value) {
  for (int shift = 60; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A character allowed between an entity tag's quotes: visible ASCII but the quote, or obs-text.
bool IsEtagChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte == 0x21 || (byte >= 0x23 && byte <= 0x7E) || byte >= 0x80;
}

// The quoted opaque part of an entity tag at the front of text ("W/" dropped), and text moved
// past it; nullopt when text does not start with a well-formed entity tag.
std::optional<std::string_view> TakeOpaqueTag(std::string_view& text) {
  std::string_view rest = text;
  if (rest.starts_with("W/")) rest.remove_prefix(2);
  if (rest.empty() || rest.front() != '"') return std::nullopt;
  std::size_t end = 1;
  while (end < rest.size() && rest[end] != '"') {
    if (!IsEtagChar(rest[end])) return std::nullopt;
    ++end;
  }
  if (end == rest.size()) return std::nullopt;
  const std::string_view opaque = rest.substr(0, end + 1);
  text = rest.substr(end + 1);
  return opaque;
}

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

}  // namespace

std::string StrongETag(std::string_view bytes) {
  const XXH128_hash_t digest = XXH3_128bits(bytes.data(), bytes.size());
  std::string tag;
  tag.reserve(34);
  tag += '"';
  AppendHex(tag, digest.high64);
  AppendHex(tag, digest.low64);
  tag += '"';
  return tag;
}

bool IfNoneMatchMatches(std::string_view if_none_match, std::string_view etag) {
  std::string_view own = etag;
  const auto own_opaque = TakeOpaqueTag(own);
  if (!own_opaque || !own.empty()) return false;

  if (text::TrimBlanks(if_none_match) == "*") return true;

  std::string_view rest = if_none_match;

  bool matched = false;
  while (true) {
    rest = SkipBlanks(rest);
    if (rest.empty()) return matched;
    if (rest.front() == ',') {
      rest.remove_prefix(1);
      continue;
    }
    const auto opaque = TakeOpaqueTag(rest);
    if (!opaque) return false;
    if (*opaque == *own_opaque) matched = true;
    rest = SkipBlanks(rest);
    if (!rest.empty() && rest.front() != ',') return false;
  }
}

}  // namespace http
