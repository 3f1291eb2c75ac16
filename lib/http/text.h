#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Small ASCII helpers for protocol text: header names, methods and paths compare without case
// in the ASCII range only, whatever the locale.
namespace http::text {

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

inline std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

inline std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// A decimal integer as protocol text writes one: one optional sign ('+' or '-'), then digits
// only, within 64 bits. Nothing else is taken: no blanks, no second sign ("+-5"), no base
// prefix; nullopt otherwise.
inline std::optional<std::int64_t> ParseInt64(std::string_view text) {
  // from_chars takes a '-' itself but no '+', which is dropped first.
  const std::string_view number = text.starts_with('+') ? text.substr(1) : text;
  if (number.empty() || number.front() == '+' || (text.front() == '+' && number.front() == '-')) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

}  // namespace http::text
