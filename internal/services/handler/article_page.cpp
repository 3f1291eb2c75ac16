#include "internal/services/handler/article_page.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "errors/propagate.h"
#include "internal/helpers/reading_time.h"
#include "internal/mapper/article.h"
#include "internal/mapper/tag.h"
#include "internal/services/handler/page.h"

namespace handler {
namespace {

// How many of the newest articles the sidebar lists; it may include the article shown.
constexpr std::size_t kSidebarArticles = 3;

struct Neighbours {
  const models::ArticlePreview* older = nullptr;
  const models::ArticlePreview* newer = nullptr;
};

// The entries of `newest` (newest first) just before and just after the article: by its place
// in the list when it is there, else by its publish time (an article dated like one of the list
// comes after it, as one published later would).
Neighbours NeighboursOf(const models::Article& article,
                        std::span<const models::ArticlePreview> newest) {
  auto place = std::find_if(newest.begin(), newest.end(),
                            [&](const models::ArticlePreview& p) { return p.ID == article.ID; });
  auto older = place;
  if (place == newest.end()) {
    place = std::find_if(newest.begin(), newest.end(), [&](const models::ArticlePreview& p) {
      return p.PublishTime.instant <= article.PublishTime.instant;
    });
    older = place;
  } else {
    ++older;
  }
  Neighbours found;
  if (older != newest.end()) found.older = &*older;
  if (place != newest.begin()) found.newer = &*std::prev(place);
  return found;
}

std::vector<dto::Tag> ByName(std::span<const models::Tag> tags) {
  std::vector<dto::Tag> sorted = mapper::ToTagDTOList(tags);
  std::sort(sorted.begin(), sorted.end(), [](const dto::Tag& a, const dto::Tag& b) {
    return std::tie(a.Tag, a.ID) < std::tie(b.Tag, b.ID);
  });
  return sorted;
}

// One list entry as the template sees it.
tmpl::Value PreviewValue(const models::ArticlePreview& preview) {
  return tmpl::ValueOf(mapper::ToArticlePreviewDTOList(std::span(&preview, 1)).front());
}

}  // namespace

tmpl::ViewData ArticlePageData(const models::Article& found,
                               std::span<const models::ArticlePreview> newest,
                               const std::vector<models::Tag>& used_tags,
                               std::span<const models::Tag> article_tags) {
  const dto::Article article = mapper::ToArticleDTO(found);
  const auto sidebar = newest.first(std::min(newest.size(), kSidebarArticles));
  const Neighbours neighbours = NeighboursOf(found, newest);
  const std::size_t minutes = helpers::ReadingMinutes(helpers::CountWords(found.Text));
  tmpl::ViewData data{
      {"headDescription", article.MetaDescription},
      {"headKeywords", article.MetaKeywords},
      {"pageTitle", HeadingWithKicker("Статья", article.Title)},
      {"article", tmpl::ValueOf(article)},
      {"sidebarArticles", tmpl::ListOf(mapper::ToArticlePreviewDTOList(sidebar))},
      {"sidebarTags", tmpl::ListOf(mapper::ToTagDTOList(used_tags))},
      {"articleTags", tmpl::ListOf(ByName(article_tags))},
      {"readingMinutes", static_cast<std::int64_t>(minutes)},
      {"readingTime", helpers::MinutesText(minutes)},
  };
  // The oldest article has no previous one, the newest no next one: the key is left out.
  if (neighbours.older != nullptr) data.Set("previousArticle", PreviewValue(*neighbours.older));
  if (neighbours.newer != nullptr) data.Set("nextArticle", PreviewValue(*neighbours.newer));
  return data;
}

errors::Result<tmpl::ViewData> ReadArticlePage(const models::Article& article,
                                               const ArticleRepository& articles,
                                               const TagRepository& tags) {
  ASSIGN_OR_RETURN(auto used_tags, tags.GetAllUsed());
  ASSIGN_OR_RETURN(auto newest, articles.GetAllPreview());
  ASSIGN_OR_RETURN(auto article_tags, tags.GetByArticleID(article.ID));
  return ArticlePageData(article, newest, used_tags, article_tags);
}

}  // namespace handler
