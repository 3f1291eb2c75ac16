#include "internal/services/handler/main_page.h"

#include <string>
#include <utility>

#include "errors/propagate.h"
#include "internal/mapper/article.h"
#include "internal/services/handler/page.h"

namespace handler {
namespace {

constexpr const char* kCacheKey = "all-preview-articles";

}  // namespace

http::AsyncHandler MainPageHandler(std::shared_ptr<CacheService> cache,
                                   std::shared_ptr<const ArticleRepository> articles,
                                   site::Settings site) {
  return [cache = std::move(cache), articles = std::move(articles),
          site = std::move(site)](http::Context& ctx) -> http::Task {
    // The page's own task, not a coroutine around it: one frame fewer on every hit. The build
    // refers to this handler's captures, which live as long as its route.
    return RenderThroughCache(
        ctx, *cache, kCacheKey, "index", [&]() -> errors::Result<tmpl::ViewData> {
          ASSIGN_OR_RETURN(auto previews, articles->GetAllPreview());
          tmpl::ViewData data{
              {"headDescription", site.description},
              {"headKeywords", site.keywords},
              {"pageTitle", "Список статей"},
              {"articles", tmpl::ListOf(mapper::ToArticlePreviewDTOList(std::move(previews)))},
              // The layout tells the main page by this key: its description is the
              // operator's to choose.
              {"mainPage", true},
          };
          SetSiteKeys(data, site, "/");
          return data;
        });
  };
}

}  // namespace handler
