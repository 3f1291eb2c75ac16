/*
 * Finds the submitted values of one field and converts single texts to integers or booleans, with
 * failures that name the field and quote the value.
 */
#include "http/form_binder.h"

#include "http/text.h"

namespace http::form_detail {

// The returned views point into `values`, which must outlive them.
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
  const std::optional<std::int64_t> number = text::ParseInt64(value);
  if (!number) {
    return errors::Fail("form: field " + std::string(field) + ": invalid integer \"" +
                        std::string(value) + "\"");
  }
  return *number;
}

errors::Result<bool> ParseBool(std::string_view field, std::string_view value,
                               const TruthValues& truth) {
  // Empty means false before either list is consulted, so replaced truth values cannot change
  // that.
  if (value.empty()) return false;
  // Matching is exact, so "ON" fails under the defaults; a text present in both lists counts as
  // true.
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
