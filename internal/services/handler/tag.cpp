/*
 * Serves the page of one tag through the page cache. The slug from the route gives the cache key,
 * and the callback handed to RenderThroughCache finds the tag, then the previews of its articles,
 * and builds the data for the "tag" template.
 */
#include "internal/services/handler/tag.h"

#include <string>
#include <utility>

#include "errors/propagate.h"
#include "http/url_encoding.h"
#include "internal/mapper/article.h"
#include "internal/services/handler/page.h"

namespace handler {

http::AsyncHandler TagHandler(std::shared_ptr<CacheService> cache,
                              std::shared_ptr<const ArticleRepository> articles,
                              std::shared_ptr<const TagRepository> tags, site::Settings site) {
  return [cache = std::move(cache), articles = std::move(articles), tags = std::move(tags),
          site = std::move(site)](http::Context& ctx) -> http::Task {
    CO_ASSIGN_OR_RETURN(auto slug, SlugParam(ctx, "tag"));
    const std::string url(slug);
    const std::string key = "tag" + url;
    co_return co_await RenderThroughCache(
        ctx, *cache, key, "tag", [&]() -> errors::Result<tmpl::ViewData> {
          auto tag = tags->GetByURL(url);
          // Returning here also keeps the previews from being queried without a tag ID.
          if (!tag) return errors::Fail(NotFoundWhenNoRows(std::move(tag.error())));
          ASSIGN_OR_RETURN(auto previews, articles->GetPreviewByTagID(tag->ID));
          tmpl::ViewData data{
              {"headDescription", "статьи с тегом " + tag->Tag},
              {"headKeywords", "программирование, статьи, блог, " + tag->Tag},
              {"pageTitle", HeadingWithKicker("Тег", tag->Tag)},
              {"articles", tmpl::ListOf(mapper::ToArticlePreviewDTOList(std::move(previews)))},
          };
          // The path uses the tag's stored URL, encoded as a single segment, so a space in it
          // becomes %20.
          SetSiteKeys(data, site, "/tag/" + http::PercentEncodeSegment(tag->URL));
          return data;
        });
  };
}

}  // namespace handler
