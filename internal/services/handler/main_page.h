#pragma once

#include <memory>

#include "http/handler.h"
#include "internal/services/handler/collaborators.h"
#include "internal/services/site/site.h"

namespace handler {

// The list of all published articles, "/": template "index", cached under
// "all-preview-articles".
// site gives the name, the description and the keywords, and the page's absolute address.
http::AsyncHandler MainPageHandler(std::shared_ptr<CacheService> cache,
                                   std::shared_ptr<const ArticleRepository> articles,
                                   site::Settings site = site::Defaults());

}  // namespace handler
