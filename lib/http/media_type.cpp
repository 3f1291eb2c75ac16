#include "http/media_type.h"

#include "http/text.h"

namespace http {
namespace {

// Reads a parameter value at the front of `rest`: a token up to ';' or a quoted string with
// backslash escapes. Advances `rest` past it.
std::string ReadValue(std::string_view& rest) {
  std::string value;
  if (!rest.empty() && rest.front() == '"') {
    std::size_t i = 1;
    for (; i < rest.size() && rest[i] != '"'; ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
      value.push_back(rest[i]);
    }
    rest.remove_prefix(i < rest.size() ? i + 1 : i);
    const std::size_t semi = rest.find(';');
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi);
    return value;
  }
  const std::size_t semi = rest.find(';');
  value = std::string(text::TrimBlanks(rest.substr(0, semi)));
  rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi);
  return value;
}

}  // namespace

std::optional<std::string_view> MediaType::Param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (text::EqualsNoCase(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

MediaType ParseMediaType(std::string_view value) {
  MediaType result;
  const std::size_t semi = value.find(';');
  result.type = text::ToLower(text::TrimBlanks(value.substr(0, semi)));
  std::string_view rest = semi == std::string_view::npos ? std::string_view() : value.substr(semi);
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the ';'
    rest = text::TrimBlanks(rest);
    const std::size_t eq = rest.find('=');
    const std::size_t next = rest.find(';');
    if (eq == std::string_view::npos || (next != std::string_view::npos && next < eq)) {
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next);
      continue;
    }
    std::string name = text::ToLower(text::TrimBlanks(rest.substr(0, eq)));
    rest = text::TrimBlanks(rest.substr(eq + 1));
    std::string param_value = ReadValue(rest);
    if (!name.empty()) result.params.emplace_back(std::move(name), std::move(param_value));
  }
  return result;
}

}  // namespace http
