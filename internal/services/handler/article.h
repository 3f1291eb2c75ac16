#pragma once

#include <memory>

#include "http/handler.h"
#include "internal/services/handler/collaborators.h"
#include "internal/services/site/site.h"

namespace handler {

// One article, "/article/:article", with the newest articles and the tags in use beside it:
// template "article", cached under "article" + slug. A slug no article has, and the slug of an
// unpublished article, are answered as not found and not cached.
http::AsyncHandler ArticleHandler(std::shared_ptr<CacheService> cache,
                                  std::shared_ptr<const ArticleRepository> articles,
                                  std::shared_ptr<const TagRepository> tags,
                                  site::Settings site = site::Defaults());

}  // namespace handler
