#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "errors/errors.h"
#include "errors/propagate.h"
#include "http/context.h"
#include "internal/helpers/slug.h"
#include "internal/services/handler/admin/flash.h"
#include "tmpl/value.h"
#include "validate/text.h"

// What the pages of the administration area share.
namespace admin {

// Every page of the area but the sign-in page is shown inside this layout.
inline constexpr const char* kLayout = "admin/_layout";

// Renders a page of the area inside the layout, with the notice of a change just made (see
// flash.h) when the request carries one.
inline errors::Status RenderInLayout(http::Context& ctx, std::string_view name,
                                     tmpl::ViewData data) {
  RETURN_IF_ERROR(TakeFlash(ctx, data));
  return ctx.Render(name, data, kLayout);
}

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

// The message for an address left empty when the title gives nothing to spell it with.
inline constexpr const char* kNoSlugFromTitle =
    "URL не удалось составить из названия: введите его латинскими буквами";

// An address left empty is made from `title` (a tag's name), before the form is validated. False
// when the title has text but nothing to make an address of (punctuation only): the caller shows
// kNoSlugFromTitle. An empty title leaves the address empty, and the required rules speak.
inline bool FillEmptySlug(std::string& url, std::string_view title) {
  if (!url.empty()) return true;
  url = helpers::SlugFromTitle(title);
  return !url.empty() || title.empty();
}

// The ":id<int>" parameter of the edit and delete routes. The route only matches integers, so a
// failure here means the handler was registered on a route without one.
inline errors::Result<std::int64_t> RouteID(const http::Context& ctx) {
  if (auto id = ctx.ParamInt("id")) return *id;
  return errors::Fail("route parameter id is not an integer: \"" + std::string(ctx.Param("id")) +
                      "\"");
}

}  // namespace admin
