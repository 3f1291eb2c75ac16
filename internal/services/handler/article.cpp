#include "internal/services/handler/article.h"

#include <algorithm>
#include <span>
#include <string>

#include "errors/propagate.h"
#include "internal/mapper/article.h"
#include "internal/mapper/tag.h"
#include "internal/server/site.h"
#include "internal/services/handler/page.h"

namespace handler {
namespace {

// How many of the newest articles the sidebar lists; it may include the article shown.
constexpr std::size_t kSidebarArticles = 3;

}  // namespace

http::AsyncHandler ArticleHandler(std::shared_ptr<CacheService> cache,
                                  std::shared_ptr<const ArticleRepository> articles,
                                  std::shared_ptr<const TagRepository> tags) {
  return [cache = std::move(cache), articles = std::move(articles),
          tags = std::move(tags)](http::Context& ctx) -> http::Task {
    CO_ASSIGN_OR_RETURN(auto slug, SlugParam(ctx, "article"));
    const std::string url(slug);
    co_return co_await RenderThroughCache(
        ctx, *cache, "article" + url, "article", [&]() -> errors::Result<tmpl::ViewData> {
          auto found = articles->GetByURL(url);
          if (!found) return errors::Fail(NotFoundWhenNoRows(std::move(found.error())));
          // An unpublished article is answered exactly like a missing one.
          if (!found->IsActive) return errors::Fail(NotFound());
          dto::Article article = mapper::ToArticleDTO(*found);

          ASSIGN_OR_RETURN(auto used_tags, tags->GetAllUsed());
          ASSIGN_OR_RETURN(auto newest, articles->GetAllPreview());
          std::span<const models::ArticlePreview> sidebar(newest);
          sidebar = sidebar.first(std::min(sidebar.size(), kSidebarArticles));

          return tmpl::ViewData{
              {"headTitle", site::kTitle},
              {"headDescription", article.MetaDescription},
              {"headKeywords", article.MetaKeywords},
              {"pageTitle", HeadingWithKicker("Статья", article.Title)},
              {"article", tmpl::ValueOf(article)},
              {"sidebarArticles", tmpl::ListOf(mapper::ToArticlePreviewDTOList(sidebar))},
              {"sidebarTags", tmpl::ListOf(mapper::ToTagDTOList(used_tags))},
          };
        });
  };
}

}  // namespace handler
