/*
 * Small building blocks the public page handlers share: headings, site-wide keys, slug checks and
 * the mapping of missing rows to a 404.
 */
#include "internal/services/handler/page.h"

#include "escape/markup.h"
#include "http/error.h"
#include "sql/errors.h"
#include "validate/text.h"

namespace handler {

std::string HeadingWithKicker(std::string_view kicker, std::string_view name) {
  std::string heading(kicker);
  heading += "<br>";
  escape::AppendHtml(heading, name);
  return heading;
}

void SetSiteKeys(tmpl::ViewData& data, const site::Settings& site, std::string_view path) {
  data.Set("headTitle", site.title);
  data.Set("canonical", site.origin + std::string(path));
}

errors::Error NotFound() { return http::FrameworkError(404, "Not Found"); }

errors::Error NotFoundWhenNoRows(errors::Error error) {
  // Only the "no rows" error is replaced, so a real database failure still reaches the error
  // handler as itself.
  return error.Is(sql::ErrNoRows) ? NotFound() : std::move(error);
}

errors::Result<std::string_view> SlugParam(const http::Context& ctx, std::string_view name) {
  std::string_view slug = ctx.Param(name);
  // Refused here, a bad slug never reaches a query.
  if (!validate::IsStorableText(slug)) return errors::Fail(NotFound());
  return slug;
}

}  // namespace handler
