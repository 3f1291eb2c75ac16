/*
 * Answers requests for the Atom feed and the sitemap from the page cache, and builds a document
 * only when its key holds none. Each handler passes a fixed key, a content type and a builder to
 * ServeThroughCache, which sends a found and a fresh page along the same path. The builders query
 * the repositories and hand the rows to the document functions, so a hit costs no query made here.
 * A repository's error travels back through the build and becomes the handler's status.
 */
#include "internal/services/handler/feeds/feeds.h"

#include <string>
#include <string_view>
#include <utility>

#include "errors/propagate.h"
#include "http/etag.h"
#include "http/revalidation.h"
#include "internal/services/cache/page.h"
#include "internal/services/cache/response.h"
#include "internal/services/handler/feeds/documents.h"
#include "tmpl/value.h"

namespace feeds {
namespace {

// Page keys start with "article", "tag" or are "all-preview-articles"; these can meet none.
constexpr const char* kFeedKey = "feed.xml";
constexpr const char* kSitemapKey = "sitemap.xml";

// The document is made without templates: the cache keeps it as the page's finished rendering.
// Feed readers poll: the document is tagged, and one they hold already is answered with a 304.
template <class Build>
errors::Status ServeThroughCache(http::Context& ctx, handler::CacheService& cache, std::string key,
                                 std::string_view content_type, Build&& build) {
  // The lookup has to come before the key is moved from below; a hit skips the builder altogether.
  handler::PageData page = cache.Get(key);
  if (page == nullptr) {
    // A failed build returns its error from here, so the line that serves the page never sees a
    // null one.
    ASSIGN_OR_RETURN(page,
                     cache.GetOrBuild(std::move(key), [&]() -> errors::Result<handler::PageData> {
                       ASSIGN_OR_RETURN(std::string fresh, build());
                       return cache::Page::Finished(std::move(fresh));
                     }));
  }
  cache::ServeRendering(ctx, page->memo().Current(), content_type);
  return {};
}

}  // namespace

http::Handler FeedHandler(std::shared_ptr<handler::CacheService> cache,
                          std::shared_ptr<const handler::FeedRepository> articles,
                          site::Settings site) {
  // The handler outlives this call, so it owns its collaborators and the site; the builder inside
  // only borrows them by reference.
  return [cache = std::move(cache), articles = std::move(articles),
          site = std::move(site)](http::Context& ctx) {
    return ServeThroughCache(ctx, *cache, kFeedKey, "application/atom+xml; charset=utf-8",
                             [&]() -> errors::Result<std::string> {
                               // Every entry id needs this date, so failing to get it ends the
                               // build before the articles are read.
                               ASSIGN_OR_RETURN(auto minted_on, articles->GetFeedIdentityDate());
                               ASSIGN_OR_RETURN(auto entries,
                                                articles->GetFeedEntries(kFeedEntries));
                               return AtomFeed(site, minted_on, entries);
                             });
  };
}

http::Handler SitemapHandler(std::shared_ptr<handler::CacheService> cache,
                             std::shared_ptr<const handler::FeedRepository> articles,
                             std::shared_ptr<const handler::TagRepository> tags,
                             site::Settings site) {
  return [cache = std::move(cache), articles = std::move(articles), tags = std::move(tags),
          site = std::move(site)](http::Context& ctx) {
    return ServeThroughCache(ctx, *cache, kSitemapKey, "application/xml; charset=utf-8",
                             [&]() -> errors::Result<std::string> {
                               // If either query fails the build ends, so no sitemap is made from
                               // the tags alone.
                               ASSIGN_OR_RETURN(auto used, tags->GetAllUsed());
                               ASSIGN_OR_RETURN(auto entries, articles->GetSitemapEntries());
                               return Sitemap(site.origin, used, entries);
                             });
  };
}

}  // namespace feeds
