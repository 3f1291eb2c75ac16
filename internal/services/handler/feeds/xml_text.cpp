#include "internal/services/handler/feeds/xml_text.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>

#include "unicode/utf8.h"

namespace feeds {

namespace {

// XML 1.0's Char production beyond ASCII: every scalar value but U+FFFE and U+FFFF (surrogates
// never decode from valid UTF-8).
bool IsXmlChar(char32_t code_point) { return code_point != 0xFFFE && code_point != 0xFFFF; }

}  // namespace

std::string XmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      // A byte that starts no valid sequence is dropped alone, and decoding goes on after it.
      auto decoded = unicode::DecodeFirst(text.substr(i));
      if (!decoded) {
        ++i;
        continue;
      }
      if (IsXmlChar(decoded->code_point)) out.append(text.substr(i, decoded->length));
      i += decoded->length;
      continue;
    }
    ++i;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') break;
        out += c;
    }
  }
  return out;
}

std::string PathSegment(std::string_view slug) {
  std::string out;
  for (char c : slug) {
    auto byte = static_cast<unsigned char>(c);
    bool unreserved = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += c;
    } else {
      out += fmt::format("%{:02X}", byte);
    }
  }
  return out;
}

std::string Rfc3339(const timeutil::ZonedTime& time) {
  timeutil::CivilFields local = time.Local();
  std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.year, local.month,
                                 local.day, local.hour, local.minute, local.second);
  std::int64_t offset_minutes = time.offset.count() / 60;
  if (offset_minutes == 0) return text + "Z";
  char sign = offset_minutes < 0 ? '-' : '+';
  offset_minutes = std::llabs(offset_minutes);
  return text + fmt::format("{}{:02}:{:02}", sign, offset_minutes / 60, offset_minutes % 60);
}

}  // namespace feeds
