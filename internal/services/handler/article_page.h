#pragma once

#include <span>
#include <vector>

#include "errors/errors.h"
#include "internal/models/article.h"
#include "internal/models/tag.h"
#include "internal/services/handler/collaborators.h"
#include "tmpl/value.h"

// The data of the article page, "article" inside "_layout": one builder for the page readers get
// and for the author's previews of it, so that a preview shows exactly what readers will see.
namespace handler {

// The page of `article` beside the newest articles (the first three of `newest` are listed, the
// article itself among them when it is one) and the tags in use.
//
// Beside these, for the reader: "articleTags", the article's own tags by name; "previousArticle"
// and "nextArticle", the article just older and just newer among `newest` (the active articles,
// newest first), absent at either end; "readingMinutes" and "readingTime" ("5 минут"), the
// body's words at a reading pace. An article that is not in `newest` (a draft) gets the
// neighbours it will have by its publish time. The site's name ("headTitle") is the caller's to
// set, from the site's settings, as on every public page.
tmpl::ViewData ArticlePageData(const models::Article& article,
                               std::span<const models::ArticlePreview> newest,
                               const std::vector<models::Tag>& used_tags,
                               std::span<const models::Tag> article_tags);

// The same with the sidebar, the neighbours and the article's tags read from the repositories,
// as readers get it.
errors::Result<tmpl::ViewData> ReadArticlePage(const models::Article& article,
                                               const ArticleRepository& articles,
                                               const TagRepository& tags);

}  // namespace handler
