#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "errors/errors.h"
#include "http/context.h"
#include "validate/text.h"

// What the pages of the administration area share.
namespace admin {

// Every page of the area but the sign-in page is shown inside this layout.
inline constexpr const char* kLayout = "admin/_layout";

// Whether a record other than `self` (none when adding) already has the URL. A failed lookup
// counts as free: the table's unique constraint still refuses a taken URL when it is stored. A URL
// that is no storable text is never looked up: no row can have it, the database would only refuse
// it, and its own message already keeps the author on the form.
template <class Repository>
bool URLTaken(const Repository& repository, const std::string& url,
              std::optional<std::int64_t> self) {
  if (!validate::IsStorableText(url)) return false;
  auto existing = repository.GetByURL(url);
  return existing && existing->ID != self;
}

// The ":id<int>" parameter of the edit and delete routes. The route only matches integers, so a
// failure here means the handler was registered on a route without one.
inline errors::Result<std::int64_t> RouteID(const http::Context& ctx) {
  if (auto id = ctx.ParamInt("id")) return *id;
  return errors::Fail("route parameter id is not an integer: \"" + std::string(ctx.Param("id")) +
                      "\"");
}

}  // namespace admin
