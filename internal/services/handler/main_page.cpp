#include "internal/services/handler/main_page.h"

#include <string>

#include "errors/propagate.h"
#include "internal/mapper/article.h"
#include "internal/server/site.h"
#include "internal/services/handler/page.h"

namespace handler {
namespace {

constexpr const char* kCacheKey = "all-preview-articles";

}  // namespace

http::AsyncHandler MainPageHandler(std::shared_ptr<CacheService> cache,
                                   std::shared_ptr<const ArticleRepository> articles) {
  return
      [cache = std::move(cache), articles = std::move(articles)](http::Context& ctx) -> http::Task {
        co_return co_await RenderThroughCache(
            ctx, *cache, kCacheKey, "index", [&]() -> errors::Result<tmpl::ViewData> {
              ASSIGN_OR_RETURN(auto previews, articles->GetAllPreview());
              return tmpl::ViewData{
                  {"headTitle", site::kTitle},
                  {"headDescription", "список статей"},
                  {"headKeywords", site::kDefaultKeywords},
                  {"pageTitle", "Список статей"},
                  {"articles", tmpl::ListOf(mapper::ToArticlePreviewDTOList(previews))},
              };
            });
      };
}

}  // namespace handler
