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
tmpl::ViewData ArticlePageData(const models::Article& article,
                               std::span<const models::ArticlePreview> newest,
                               const std::vector<models::Tag>& used_tags);

// The same with the sidebar read from the repositories, as readers get it.
errors::Result<tmpl::ViewData> ReadArticlePage(const models::Article& article,
                                               const ArticleRepository& articles,
                                               const TagRepository& tags);

}  // namespace handler
