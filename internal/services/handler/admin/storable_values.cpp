/*
 * Checks and filters posted form values by field name, each in one pass that leaves the caller's
 * list unchanged.
 */
#include "internal/services/handler/admin/storable_values.h"

#include <algorithm>

#include "http/text.h"
#include "validate/text.h"

namespace admin {

// A field posted several times is caught if even one of its values is bad; no match gives false.
bool HasUnstorableValue(const http::Values& values, std::string_view field) {
  return std::ranges::any_of(values, [field](const auto& posted) {
    return http::text::EqualsNoCase(posted.first, field) &&
           !validate::IsStorableText(posted.second);
  });
}

http::Values WithoutField(const http::Values& values, std::string_view field) {
  http::Values kept;
  kept.reserve(values.size());
  std::ranges::copy_if(values, std::back_inserter(kept), [field](const auto& posted) {
    return !http::text::EqualsNoCase(posted.first, field);
  });
  return kept;
}

}  // namespace admin
