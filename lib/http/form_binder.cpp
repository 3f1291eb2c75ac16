#include "http/form_binder.h"

#include <charconv>

#include "http/text.h"

namespace http::form_detail {

std::vector<std::string_view> ValuesOf(const Values& values, std::string_view field,
                                       const std::vector<std::string>& ignored) {
  std::vector<std::string_view> found;
  for (const std::string& name : ignored) {
    if (text::EqualsNoCase(name, field)) return found;
  }
  for (const auto& [name, value] : values) {
    if (text::EqualsNoCase(name, field)) found.push_back(value);
  }
  return found;
}

errors::Result<std::int64_t> ParseInt(std::string_view field, std::string_view value) {
  if (value.empty()) return 0;
  // One optional sign, then digits: from_chars takes a '-' itself, so a '+' is dropped first,
  // and "+-5" must not slip through as -5.
  std::string_view digits = value;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (digits.empty() || digits.starts_with('+') || (value[0] == '+' && digits[0] == '-') ||
      ec != std::errc() || end != digits.data() + digits.size()) {
    return errors::Fail("form: field " + std::string(field) + ": invalid integer \"" +
                        std::string(value) + "\"");
  }
  return number;
}

errors::Result<bool> ParseBool(std::string_view field, std::string_view value,
                               const TruthValues& truth) {
  if (value.empty()) return false;
  for (const std::string& t : truth.truths) {
    if (t == value) return true;
  }
  for (const std::string& f : truth.falsities) {
    if (f == value) return false;
  }
  return errors::Fail("form: field " + std::string(field) + ": invalid boolean \"" +
                      std::string(value) + "\"");
}

}  // namespace http::form_detail
