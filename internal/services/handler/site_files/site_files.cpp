/*
 * Builds the handlers for robots.txt and the favicon, which answer from memory and let shared
 * caches keep the answer, for a day and for a week respectively.
 */
#include "internal/services/handler/site_files/site_files.h"

#include <string>

#include "http/context.h"
#include "internal/services/handler/site_files/favicon_bytes.h"

namespace site_files {

http::Handler RobotsHandler(const site::Settings& site) {
  // Composed once and owned by the handler, so site need not outlive this call.
  std::string text =
      "User-agent: *\n"
      "Allow: /\n"
      "Disallow: /admin\n"
      "Disallow: /metrics\n"
      "Disallow: /search\n"
      "\n"
      "Sitemap: " +
      site.origin + "/sitemap.xml\n";
  return [text = std::move(text)](http::Context& ctx) -> errors::Status {
    ctx.SetHeader("Cache-Control", "public, max-age=86400");
    ctx.SetBody(text, "text/plain; charset=utf-8");
    return {};
  };
}

http::Handler FaviconHandler() {
  return [](http::Context& ctx) -> errors::Status {
    ctx.SetHeader("Cache-Control", "public, max-age=604800");
    // The string takes its length from the view, so NUL bytes inside the icon are kept.
    ctx.SetBody(std::string(kFaviconBytes), "image/x-icon");
    return {};
  };
}

}  // namespace site_files
