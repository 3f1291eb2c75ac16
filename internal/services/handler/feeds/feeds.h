#pragma once

#include <memory>

#include "http/handler.h"
#include "internal/services/handler/collaborators.h"

// "/feed.xml" and "/sitemap.xml": the Atom feed and the sitemap of the site, built from the
// database on a miss and then served from the page cache under keys of their own, so that every
// administrative change, which empties the cache, reaches them as it reaches the pages.
namespace feeds {

http::Handler FeedHandler(std::shared_ptr<handler::CacheService> cache,
                          std::shared_ptr<const handler::ArticleRepository> articles);

http::Handler SitemapHandler(std::shared_ptr<handler::CacheService> cache,
                             std::shared_ptr<const handler::ArticleRepository> articles,
                             std::shared_ptr<const handler::TagRepository> tags);

}  // namespace feeds
