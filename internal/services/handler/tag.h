#pragma once

#include <memory>

#include "http/handler.h"
#include "internal/services/handler/collaborators.h"
#include "internal/services/site/site.h"

namespace handler {

// The published articles of one tag, "/tag/:tag": template "tag", cached under "tag" + slug.
// A slug no tag has is answered as not found and not cached.
http::AsyncHandler TagHandler(std::shared_ptr<CacheService> cache,
                              std::shared_ptr<const ArticleRepository> articles,
                              std::shared_ptr<const TagRepository> tags,
                              site::Settings site = site::Defaults());

}  // namespace handler
