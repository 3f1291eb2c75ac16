#pragma once

#include <concepts>
#include <span>
#include <vector>

#include "errors/errors.h"
#include "internal/dto/article.h"
#include "internal/models/article.h"
#include "internal/models/forms.h"
#include "internal/models/tag.h"

// Conversions between the stored article rows, the view records of the pages and the article
// form of the administration area. Texts are never trimmed or re-cased on the way.
namespace mapper {

// Nullable texts become their text (empty for NULL); the publish time its Russian date text.
dto::Article ToArticleDTO(const models::Article& article);
std::vector<dto::Article> ToArticleDTOList(std::span<const models::Article> articles);
std::vector<dto::ArticlePreview> ToArticlePreviewDTOList(
    std::span<const models::ArticlePreview> previews);
namespace detail {
std::vector<dto::ArticlePreview> MovePreviewsToDTOList(std::vector<models::ArticlePreview>& rows);
}
// The same for rows handed over as an rvalue, moving their texts instead of copying them. (A
// template only so that an lvalue or a braced list keeps choosing the span above.)
template <std::same_as<std::vector<models::ArticlePreview>> Rows>
std::vector<dto::ArticlePreview> ToArticlePreviewDTOList(Rows&& previews) {
  return detail::MovePreviewsToDTOList(previews);
}

// The edit form of a stored article: publish date in the numeric form, the article's tags
// chosen, nothing in Tags (that is what a submitted form posts).
models::ArticleForm ToArticleForm(const models::Article& article,
                                  std::span<const models::Tag> tags);

// The row a submitted form describes. The publish date must be an exact YYYY-MM-DD calendar
// date (midnight UTC); otherwise the date reader's error is returned. Empty optional texts are
// stored as NULL.
errors::Result<models::Article> ToArticle(const models::ArticleForm& form);

}  // namespace mapper
