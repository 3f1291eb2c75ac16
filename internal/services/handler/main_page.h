#pragma once

#include <memory>

#include "http/handler.h"
#include "internal/services/handler/collaborators.h"

namespace handler {

// The list of all published articles, "/": template "index", cached under
// "all-preview-articles".
http::AsyncHandler MainPageHandler(std::shared_ptr<CacheService> cache,
                                   std::shared_ptr<const ArticleRepository> articles);

}  // namespace handler
