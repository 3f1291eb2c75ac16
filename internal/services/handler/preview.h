#pragma once

#include <memory>

#include "http/handler.h"
#include "internal/services/handler/collaborators.h"
#include "internal/services/site/site.h"

// The author's previews of the article page: an article as readers would see it, through the
// public template, the public layout and the site's styles, before readers can. Previews are
// registered behind the administration's access gate, never go through the page cache, and answer
// with headers that keep them out of every cache and search index.
namespace handler {

// Where a preview reads the article and the sidebar lists beside it.
struct PreviewSources {
  std::shared_ptr<const ArticleRepository> articles;
  std::shared_ptr<const TagRepository> tags;
  std::shared_ptr<const DraftRepository> drafts;
  // The name in the page's header, as readers will see it.
  site::Settings site = site::Defaults();
};

// "/admin/article/preview/:id<int>", GET: the article with that id, published or not, as its page
// would show it, with "draft" true (a banner) for an unpublished or future-dated article. The
// author's own scripts run, sandboxed into an origin of their own, never the administration's.
// An unknown id is the not-found page.
http::Handler DraftPreviewHandler(PreviewSources sources);

// "/admin/article/preview", POST: the article page of a text being written, for the editor's
// preview frame. The posted fields (all optional) are those of the article form: "format",
// "text", "title", "image", "preview_text", "publish_time" (today when absent or no date); the
// body is made as saving makes it. Nothing is read or stored, the sidebar stays empty, and no
// script of the text runs. With the query "fragment=1" the answer is the body's HTML alone (the
// editor takes it when the author switches a Markdown text to HTML). A format other than "html"
// or "markdown" and a text that cannot be rendered are answered 422 with the reason.
http::Handler LivePreviewHandler(site::Settings site = site::Defaults());

}  // namespace handler
