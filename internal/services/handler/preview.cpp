/*
 * Answers two kinds of article preview, both rendered directly with the "article" template and
 * without the page cache, so each request shows the current content. One builds an article in
 * memory from a posted form and saves nothing; the other reads a stored article by id, together
 * with the data its public page would have. Both set the preview headers before the body is
 * written, with different script settings.
 */
#include "internal/services/handler/preview.h"

#include <chrono>
#include <string>

#include "errors/propagate.h"
#include "internal/helpers/article_body.h"
#include "internal/helpers/datetime.h"
#include "internal/models/publication.h"
#include "internal/services/handler/article_page.h"
#include "internal/services/handler/page.h"
#include "internal/services/handler/preview_headers.h"

namespace handler {
namespace {

// Marked as a draft: unpublished, or dated after today.
bool IsDraft(const models::Article& article) {
  return models::PublicationOf(article, std::chrono::system_clock::now()) !=
         models::Publication::kPublished;
}

// The first value posted under `name`, empty when there is none.
std::string Field(const http::Values& values, std::string_view name) {
  for (const auto& [field, value] : values) {
    if (field == name) return value;
  }
  return {};
}

// A form cannot post NULL, so an empty field stands for it.
models::NullableText Nullable(std::string text) {
  const bool valid = !text.empty();
  return {std::move(text), valid};
}

// The posted date, or today (midnight UTC) for none or a text that is no date.
timeutil::ZonedTime PublishTime(const std::string& posted) {
  if (auto parsed = helpers::ParseDateTime(posted)) return *parsed;
  // Flooring the system clock to whole days gives midnight UTC, and the zero offset keeps the
  // value in UTC.
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  return {std::chrono::time_point_cast<std::chrono::microseconds>(today), std::chrono::seconds{0}};
}

// Returns success, so the 422 and its reason go out as the answer instead of passing through the
// error handler.
errors::Status Refuse(http::Context& ctx, std::string reason) {
  ctx.SetStatus(422);
  SetPreviewHeaders(ctx, PreviewScripts::kNone);
  ctx.SendText(std::move(reason));
  return {};
}

}  // namespace

http::Handler LivePreviewHandler(site::Settings site) {
  return [site = std::move(site)](http::Context& ctx) -> errors::Status {
    ASSIGN_OR_RETURN(auto posted, ctx.Form());
    const http::Values& values = posted->values;
    const std::string format_name = Field(values, "format");
    // A missing format means HTML, while an unknown name leaves the optional empty and is refused
    // below.
    const auto format = format_name.empty() ? helpers::ArticleFormat::kHtml
                                            : helpers::ParseArticleFormat(format_name);
    if (!format) return Refuse(ctx, "Формат текста должен быть «markdown» или «html»");
    auto body = helpers::ArticleBodyHtml(*format, Field(values, "text"));
    if (!body) return Refuse(ctx, "Текст не удалось преобразовать из Markdown");

    // The fragment is the converted body alone, so it returns before the other fields are read.
    if (ctx.Query("fragment") == "1") {
      SetPreviewHeaders(ctx, PreviewScripts::kNone);
      ctx.SetBody(std::move(*body), "text/html; charset=utf-8");
      return {};
    }
    models::Article article;
    article.Title = Field(values, "title");
    article.Text = std::move(*body);
    article.Image = Nullable(Field(values, "image"));
    article.PreviewText = Nullable(Field(values, "preview_text"));
    article.PublishTime = PublishTime(Field(values, "publish_time"));
    article.IsActive = true;
    SetPreviewHeaders(ctx, PreviewScripts::kNone);
    // The related lists are passed empty: a live preview reads nothing from the database.
    tmpl::ViewData data = ArticlePageData(article, {}, {}, {});
    data.Set("headTitle", site.title);
    return ctx.Render("article", data, kLayout);
  };
}

http::Handler DraftPreviewHandler(PreviewSources sources) {
  return [sources = std::move(sources)](http::Context& ctx) -> errors::Status {
    const std::optional<std::int64_t> id = ctx.ParamInt("id");
    // An id that is no integer is answered as not found before any query.
    if (!id) return errors::Fail(NotFound());
    auto found = sources.drafts->GetByID(*id);
    if (!found) return errors::Fail(NotFoundWhenNoRows(std::move(found.error())));
    ASSIGN_OR_RETURN(tmpl::ViewData data,
                     ReadArticlePage(*found, *sources.articles, *sources.tags));
    data.Set("draft", IsDraft(*found));
    // Set on its own rather than through SetSiteKeys, so this handler adds no canonical address to
    // a preview.
    data.Set("headTitle", sources.site.title);
    SetPreviewHeaders(ctx, PreviewScripts::kRunSandboxed);
    return ctx.Render("article", data, kLayout);
  };
}

}  // namespace handler
