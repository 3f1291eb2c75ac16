#pragma once

#include <memory>
#include <string>

#include "http/views.h"
#include "internal/server/views.h"

namespace env {
class Service;
}

namespace server {

// The application's views: the site's templates, loaded once from the template directory, with
// the template functions. A directory that cannot be loaded is logged as a warning and leaves
// the pages that did not load missing. The templates' "now", and Now, read clock; site_origin is
// the site's public address for "siteorigin" (empty: the build's).
std::shared_ptr<const http::Views> MakeViews(
    std::shared_ptr<const env::Service> env, Clock clock = LocalNow,
    std::filesystem::path directory = std::filesystem::path(kViewsDirectory),
    std::string site_origin = {});

}  // namespace server
