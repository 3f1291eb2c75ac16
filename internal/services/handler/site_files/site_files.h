#pragma once

#include "http/handler.h"
#include "internal/services/site/site.h"

// The two files every crawler and browser asks a site for. Both are routes, so a file of the same
// name in the static directory, which is looked up first, takes their place.
namespace site_files {

// "/robots.txt": the whole site may be crawled except the administration, the monitoring pages and
// the search results (endless pages of little worth); it names the sitemap at the site's address.
http::Handler RobotsHandler(const site::Settings& site);

// "/favicon.ico": the site's mark in the sizes browsers ask for (16, 32 and 48 pixels), for the
// programs that ask for this file and ignore the SVG icon the pages link.
http::Handler FaviconHandler();

}  // namespace site_files
