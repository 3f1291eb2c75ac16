#include "internal/services/handler/article_page.h"

#include <algorithm>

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

tmpl::ViewData ArticlePageData(const models::Article& found,
                               std::span<const models::ArticlePreview> newest,
                               const std::vector<models::Tag>& used_tags) {
  const dto::Article article = mapper::ToArticleDTO(found);
  const auto sidebar = newest.first(std::min(newest.size(), kSidebarArticles));
  return tmpl::ViewData{
      {"headTitle", site::kTitle},
      {"headDescription", article.MetaDescription},
      {"headKeywords", article.MetaKeywords},
      {"pageTitle", HeadingWithKicker("Статья", article.Title)},
      {"article", tmpl::ValueOf(article)},
      {"sidebarArticles", tmpl::ListOf(mapper::ToArticlePreviewDTOList(sidebar))},
      {"sidebarTags", tmpl::ListOf(mapper::ToTagDTOList(used_tags))},
  };
}

errors::Result<tmpl::ViewData> ReadArticlePage(const models::Article& article,
                                               const ArticleRepository& articles,
                                               const TagRepository& tags) {
  ASSIGN_OR_RETURN(auto used_tags, tags.GetAllUsed());
  ASSIGN_OR_RETURN(auto newest, articles.GetAllPreview());
  return ArticlePageData(article, newest, used_tags);
}

}  // namespace handler
