/*
 * Converts article rows to the records pages show and to the edit form, and a submitted form back
 * to a row. Nullable texts lose their flag on the way out, and NullWhenEmpty sets it again from
 * the text on the way back, so a text stored as present but empty returns as NULL after an edit.
 * Previews share one template for copying and moving. Going back to a row is the one conversion
 * that can fail, on the publish date.
 */
#include "internal/mapper/article.h"

#include <utility>

#include "errors/propagate.h"
#include "internal/helpers/datetime.h"

namespace mapper {
namespace {

// A NULL column is read with an empty text, so the text alone is what a page shows.
std::string TextOf(const models::NullableText& value) { return value.Text; }
// Chosen when PreviewDTO forwards an rvalue row. The std::move is needed because value is a named
// reference and its member would otherwise be copied.
std::string TextOf(models::NullableText&& value) { return std::move(value.Text); }

// Copies the texts of a preview row, or moves them out of one handed over as an rvalue.
template <class P>
dto::ArticlePreview PreviewDTO(P&& preview) {
  // Forwarding the same row several times is sound because each forward reaches a different
  // member: moving URL out leaves Title and the rest intact.
  return dto::ArticlePreview{
      .ID = preview.ID,
      .URL = std::forward<P>(preview).URL,
      .Title = std::forward<P>(preview).Title,
      .PublishTime = helpers::FormatDateStr(preview.PublishTime),
      .PreviewText = TextOf(std::forward<P>(preview).PreviewText),
      .Image = TextOf(std::forward<P>(preview).Image),
  };
}

// The form has no way to say NULL apart from leaving a field empty.
models::NullableText NullWhenEmpty(const std::string& text) {
  // "ключи" gives the text with the flag true; "" gives an empty text with the flag false.
  return models::NullableText{text, !text.empty()};
}

}  // namespace

// PreviewText and IsActive are not passed on, so a caller that needs them must read the row.
dto::Article ToArticleDTO(const models::Article& article) {
  return dto::Article{
      .ID = article.ID,
      .URL = article.URL,
      .Title = article.Title,
      .PublishTime = helpers::FormatDateStr(article.PublishTime),
      .Text = article.Text,
      .Image = TextOf(article.Image),
      .MetaKeywords = TextOf(article.MetaKeywords),
      .MetaDescription = TextOf(article.MetaDescription),
  };
}

std::vector<dto::Article> ToArticleDTOList(std::span<const models::Article> articles) {
  std::vector<dto::Article> out;
  out.reserve(articles.size());
  for (const auto& article : articles) out.push_back(ToArticleDTO(article));
  return out;
}

std::vector<dto::ArticlePreview> ToArticlePreviewDTOList(
    std::span<const models::ArticlePreview> previews) {
  std::vector<dto::ArticlePreview> out;
  out.reserve(previews.size());
  for (const auto& preview : previews) out.push_back(PreviewDTO(preview));
  return out;
}

// The rows stay in the caller's vector with their texts moved out, so their texts must not be
// relied on afterwards.
std::vector<dto::ArticlePreview> detail::MovePreviewsToDTOList(
    std::vector<models::ArticlePreview>& rows) {
  std::vector<dto::ArticlePreview> out;
  out.reserve(rows.size());
  for (auto& preview : rows) out.push_back(PreviewDTO(std::move(preview)));
  return out;
}

models::ArticleForm ToArticleForm(const models::Article& article,
                                  std::span<const models::Tag> tags) {
  models::ArticleForm form;
  form.ID = article.ID;
  form.Title = article.Title;
  form.Image = TextOf(article.Image);
  form.URL = article.URL;
  form.Text = article.Text;
  form.PreviewText = TextOf(article.PreviewText);
  form.MetaKeywords = TextOf(article.MetaKeywords);
  form.MetaDescription = TextOf(article.MetaDescription);
  form.IsActive = article.IsActive;
  // ToArticle parses this text when the form is posted, so the format must stay one that
  // ParseDateTime accepts.
  form.PublishTime = helpers::FormatDateForm(article.PublishTime);
  // Only chosen tags get an entry, and a repeated ID sets the same one again.
  for (const auto& tag : tags) form.ActiveTags[tag.ID] = true;
  return form;
}

errors::Result<models::Article> ToArticle(const models::ArticleForm& form) {
  // Parsed first, so a bad date returns before a row is built. The form's Tags and ActiveTags do
  // not reach the row; storing them is left to the caller.
  ASSIGN_OR_RETURN(auto publish_time, helpers::ParseDateTime(form.PublishTime));
  models::Article article;
  article.ID = form.ID;
  article.URL = form.URL;
  article.Title = form.Title;
  article.PublishTime = publish_time;
  article.Text = form.Text;
  article.PreviewText = NullWhenEmpty(form.PreviewText);
  article.IsActive = form.IsActive;
  article.Image = NullWhenEmpty(form.Image);
  article.MetaKeywords = NullWhenEmpty(form.MetaKeywords);
  article.MetaDescription = NullWhenEmpty(form.MetaDescription);
  return article;
}

}  // namespace mapper
