#include "http/media_type.h"

#include "http/text.h"

namespace http {
namespace {

// Reads the value of the parameter whose '=' lies just before `at`: a quoted string with
// backslash escapes or a token up to the next ';'. Leaves `at` on that ';' (or the end), so
// that every byte of the value is looked at once.
std::string ReadValue(std::string_view value, std::size_t& at) {
  while (at < value.size() && (value[at] == ' ' || value[at] == '\t')) ++at;
  if (at < value.size() && value[at] == '"') {
    std::string unquoted;
    for (++at; at < value.size() && value[at] != '"'; ++at) {
      if (value[at] == '\\' && at + 1 < value.size()) ++at;
      unquoted.push_back(value[at]);
    }
    // Whatever follows the closing quote up to the next parameter is dropped.
    while (at < value.size() && value[at] != ';') ++at;
    return unquoted;
  }
  const std::size_t start = at;
  while (at < value.size() && value[at] != ';') ++at;
  return std::string(text::TrimBlanks(value.substr(start, at - start)));
}

}  // namespace

std::optional<std::string_view> MediaType::Param(std::string_view name) const {
  for (const auto& [key, value] : params) {
    if (text::EqualsNoCase(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

errors::Result<MediaType> ParseMediaType(std::string_view value) {
  // Blanks at the very end belong to no parameter, not even to an unterminated quoted string.
  value = text::TrimBlanks(value);
  MediaType result;
  std::size_t at = value.find(';');
  result.type = text::ToLower(text::TrimBlanks(value.substr(0, at)));
  // Each round starts on a ';' and moves forward only: the scan never returns to a byte it has
  // passed, however many empty or malformed parameters there are.
  while (at < value.size()) {
    const std::size_t name_start = ++at;
    while (at < value.size() && value[at] != '=' && value[at] != ';') ++at;
    if (at == value.size() || value[at] == ';') continue;  // no '=': not a parameter
    std::string name = text::ToLower(text::TrimBlanks(value.substr(name_start, at - name_start)));
    ++at;  // the '='
    std::string param_value = ReadValue(value, at);
    if (name.empty()) continue;
    if (result.params.size() == kMaxMediaTypeParameters) {
      return errors::Fail("media type with more than " + std::to_string(kMaxMediaTypeParameters) +
                          " parameters");
    }
    result.params.emplace_back(std::move(name), std::move(param_value));
  }
  return result;
}

}  // namespace http
