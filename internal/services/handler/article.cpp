/*
 * Answers an article request by turning the slug into a cache key and giving RenderThroughCache a
 * callback that reads the page from the repositories. Failures inside the callback come back as
 * error results, so a missing article and a failed query leave by the same path.
 */
#include "internal/services/handler/article.h"

#include <string>

#include "errors/propagate.h"
#include "http/url_encoding.h"
#include "internal/services/handler/article_page.h"
#include "internal/services/handler/page.h"
#include "timeutil/rfc3339.h"

namespace handler {

http::AsyncHandler ArticleHandler(std::shared_ptr<CacheService> cache,
                                  std::shared_ptr<const ArticleRepository> articles,
                                  std::shared_ptr<const TagRepository> tags, site::Settings site) {
  // Captures of a coroutine lambda live in the handler object, not in the coroutine's frame, so
  // the handler must outlive every task it starts.
  return [cache = std::move(cache), articles = std::move(articles), tags = std::move(tags),
          site = std::move(site)](http::Context& ctx) -> http::Task {
    CO_ASSIGN_OR_RETURN(auto slug, SlugParam(ctx, "article"));
    const std::string url(slug);
    const std::string key = "article" + url;
    // The callback may hold url by reference because the frame stays alive while this co_await is
    // pending.
    co_return co_await RenderThroughCache(
        ctx, *cache, key, "article", [&]() -> errors::Result<tmpl::ViewData> {
          auto found = articles->GetByURL(url);
          if (!found) return errors::Fail(NotFoundWhenNoRows(std::move(found.error())));
          // An unpublished article is answered exactly like a missing one.
          if (!found->IsActive) return errors::Fail(NotFound());
          ASSIGN_OR_RETURN(tmpl::ViewData data, ReadArticlePage(*found, *articles, *tags));
          SetSiteKeys(data, site, "/article/" + http::PercentEncodeSegment(found->URL));
          // Link previews and search engines read the publication time in this form.
          data.Set("publishedTime", timeutil::Rfc3339(found->PublishTime));
          return data;
        });
  };
}

}  // namespace handler
