#pragma once

#include <memory>

#include "http/handler.h"
#include "internal/services/handler/collaborators.h"
#include "internal/services/site/site.h"

// "/feed.xml" and "/sitemap.xml": the Atom feed and the sitemap of the site, built from the
// database on a miss and then served from the page cache under keys of their own, so that every
// administrative change, which empties the cache, reaches them as it reaches the pages.
namespace feeds {

// Every address in both documents starts with the site's origin; the feed is titled with its name,
// its entry ids are made from its host. The feed holds the newest kFeedEntries articles.
http::Handler FeedHandler(std::shared_ptr<handler::CacheService> cache,
                          std::shared_ptr<const handler::FeedRepository> articles,
                          site::Settings site = site::Defaults());

http::Handler SitemapHandler(std::shared_ptr<handler::CacheService> cache,
                             std::shared_ptr<const handler::FeedRepository> articles,
                             std::shared_ptr<const handler::TagRepository> tags,
                             site::Settings site = site::Defaults());

}  // namespace feeds
