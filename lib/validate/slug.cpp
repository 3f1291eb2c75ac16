/*
 * Checks a slug against a fixed ASCII set and refuses dots alone: "a.b" passes, ".." fails.
 */
#include "validate/slug.h"

#include <algorithm>

namespace validate {
namespace {

bool IsSlugCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

bool IsSlug(std::string_view text) {
  // all_of is true for an empty range, so without this the dots-only test would refuse the empty
  // text.
  if (text.empty()) return true;
  return std::ranges::all_of(text, IsSlugCharacter) &&
         !std::ranges::all_of(text, [](char c) { return c == '.'; });
}

}  // namespace validate
