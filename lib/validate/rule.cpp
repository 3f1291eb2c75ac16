/*
 * Dispatches on a rule's kind: Tag and Param describe the rule for messages, and Accepts hands the
 * value to the check for that kind. The uri and image rules both cut the value at its first "#"
 * before checking; substr keeps the whole text when there is none.
 */
#include "validate/rule.h"

#include "unicode/utf8.h"
#include "validate/image_address.h"
#include "validate/slug.h"
#include "validate/text.h"
#include "validate/uri.h"

namespace validate {

std::string_view Rule::Tag() const {
  switch (kind_) {
    case RuleKind::kRequired:
      return "required";
    case RuleKind::kMax:
      return "max";
    case RuleKind::kUri:
      return "uri";
    case RuleKind::kText:
      return "text";
    case RuleKind::kImage:
      return "image";
    case RuleKind::kSlug:
      return "slug";
  }
  return "";
}

std::string Rule::Param() const { return kind_ == RuleKind::kMax ? std::to_string(limit_) : ""; }

bool Rule::Accepts(std::string_view value) const {
  switch (kind_) {
    case RuleKind::kRequired:
      return !value.empty();
    case RuleKind::kMax: {
      auto count = unicode::CountCodePoints(value);
      // Malformed UTF-8 has no count and so fails under every limit.
      return count && *count <= limit_;
    }
    case RuleKind::kUri: {
      // Browsers never send the fragment, so it is no part of the target.
      auto target = value.substr(0, value.find('#'));
      return !target.empty() && IsRequestTarget(target);
    }
    case RuleKind::kText:
      return IsStorableText(value);
    case RuleKind::kImage:
      return IsImageAddress(value.substr(0, value.find('#')));
    case RuleKind::kSlug:
      return IsSlug(value);
  }
  return false;
}

}  // namespace validate
