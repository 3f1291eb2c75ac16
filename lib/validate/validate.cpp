#include "validate/validate.h"

namespace validate {

std::string FieldError::Text() const {
  std::string rule = tag;
  if (!param.empty()) rule += "=" + param;
  return Key() + " failed on the " + rule + " rule";
}

FieldErrors Validator::Check(std::string_view record, std::span<const FieldCheck> fields) const {
  FieldErrors failures;
  for (const auto& field : fields) {
    for (const auto& rule : field.rules) {
      if (rule.Accepts(field.value)) continue;
      failures.push_back({std::string(record), std::string(field.name),
                          name_of_ ? name_of_(field.name) : std::string(field.name),
                          std::string(rule.Tag()), rule.Param()});
      break;
    }
  }
  return failures;
}

}  // namespace validate
