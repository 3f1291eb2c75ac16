#include "internal/services/handler/search_marks.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "escape/markup.h"
#include "internal/models/search.h"
#include "unicode/utf8.h"

namespace handler {
namespace {

struct NamedEntity {
  std::string_view name;
  char32_t code_point;
};

// What the editor and the Markdown renderer write, and what Russian typography needs most.
constexpr std::array<NamedEntity, 13> kNamedEntities = {{
    {"amp", U'&'},
    {"lt", U'<'},
    {"gt", U'>'},
    {"quot", U'"'},
    {"apos", U'\''},
    {"nbsp", U'\u00A0'},
    {"laquo", U'\u00AB'},
    {"raquo", U'\u00BB'},
    {"ndash", U'\u2013'},
    {"mdash", U'\u2014'},
    {"hellip", U'\u2026'},
    {"copy", U'\u00A9'},
    {"shy", U'\u00AD'},
}};

// The longest entity read, "&#x10FFFF;" or "&hellip;".
constexpr std::size_t kLongestEntity = 10;

struct Entity {
  char32_t code_point;
  std::size_t length;  // from '&' to ';' included
};

std::optional<char32_t> NumericEntity(std::string_view digits) {
  int base = 10;
  if (!digits.empty() && (digits[0] == 'x' || digits[0] == 'X')) {
    base = 16;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  // NUL and what is no character at all read as written; surrogates too (AppendUtf8 drops them).
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(value);
}

// The entity at the start of text (which starts with '&'), if it is one this reader knows.
std::optional<Entity> EntityAt(std::string_view text) {
  const std::size_t semicolon = text.substr(0, kLongestEntity).find(';');
  if (semicolon == std::string_view::npos || semicolon < 2) return std::nullopt;
  const std::string_view name = text.substr(1, semicolon - 1);
  if (name[0] == '#') {
    auto code_point = NumericEntity(name.substr(1));
    if (!code_point) return std::nullopt;
    return Entity{*code_point, semicolon + 1};
  }
  for (const auto& entity : kNamedEntities) {
    if (entity.name == name) return Entity{entity.code_point, semicolon + 1};
  }
  return std::nullopt;
}

// Appends text escaped, its entities first read as characters when it is HTML text.
void AppendText(std::string& out, std::string_view text, MarkedText kind) {
  if (kind == MarkedText::kPlain) {
    escape::AppendHtml(out, text);
    return;
  }
  std::string decoded;
  decoded.reserve(text.size());
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    decoded.append(text.substr(0, amp));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp);
    if (auto entity = EntityAt(text)) {
      unicode::AppendUtf8(decoded, entity->code_point);
      text.remove_prefix(entity->length);
    } else {
      decoded += '&';
      text.remove_prefix(1);
    }
  }
  escape::AppendHtml(out, decoded);
}

}  // namespace

// Both marks are three bytes that differ in the last one only: one scan finds either, so the
// cost stays linear in the text however the marks are spread.
constexpr std::string_view kMarkPrefix = models::kMatchStart.substr(0, 2);
static_assert(models::kMatchStart.size() == 3 && models::kMatchEnd.size() == 3 &&
              models::kMatchEnd.substr(0, 2) == kMarkPrefix);

std::string MarkedToHtml(std::string_view marked, MarkedText kind) {
  std::string html;
  html.reserve(marked.size() + marked.size() / 8);
  bool open = false;
  std::size_t text_from = 0;
  for (std::size_t at = marked.find(kMarkPrefix); at != std::string_view::npos;
       at = marked.find(kMarkPrefix, at + 1)) {
    if (at + 2 >= marked.size()) break;
    const char last = marked[at + 2];
    const bool is_start = last == models::kMatchStart[2];
    if (!is_start && last != models::kMatchEnd[2]) continue;
    AppendText(html, marked.substr(text_from, at - text_from), kind);
    if (is_start != open) html += is_start ? "<mark>" : "</mark>";
    open = is_start;
    text_from = at + 3;
    at += 2;
  }
  AppendText(html, marked.substr(text_from), kind);
  if (open) html += "</mark>";
  return html;
}

}  // namespace handler
