#include "internal/services/handler/preview.h"

#include <chrono>
#include <string>

#include "errors/propagate.h"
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

}  // namespace

http::Handler DraftPreviewHandler(PreviewSources sources) {
  return [sources = std::move(sources)](http::Context& ctx) -> errors::Status {
    const std::optional<std::int64_t> id = ctx.ParamInt("id");
    if (!id) return errors::Fail(NotFound());
    auto found = sources.drafts->GetByID(*id);
    if (!found) return errors::Fail(NotFoundWhenNoRows(std::move(found.error())));
    ASSIGN_OR_RETURN(tmpl::ViewData data,
                     ReadArticlePage(*found, *sources.articles, *sources.tags));
    data.Set("draft", IsDraft(*found));
    SetPreviewHeaders(ctx, PreviewScripts::kRunSandboxed);
    return ctx.Render("article", data, kLayout);
  };
}

}  // namespace handler
