#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "errors/errors.h"
#include "errors/propagate.h"
#include "http/context.h"
#include "http/handler.h"
#include "internal/services/cache/page.h"
#include "internal/services/cache/response.h"
#include "internal/services/handler/collaborators.h"
#include "internal/services/site/site.h"
#include "tmpl/value.h"

// The steps every public page shares: reading its slug, answering "not found", and serving its
// data through the page cache.
namespace handler {

// Every public page renders inside this layout.
inline constexpr std::string_view kLayout = "_layout";

// The keys every public page takes from the site's settings: "headTitle", the site's name, and
// "canonical", the page's absolute address: the site's origin followed by path ("/tag/go"), whose
// segments the caller has percent-encoded.
void SetSiteKeys(tmpl::ViewData& data, const site::Settings& site, std::string_view path);

// The framework's not-found error, which the error handler shows as the not-found page.
errors::Error NotFound();

// The not-found error for the repositories' "no row" error; every other error unchanged.
errors::Error NotFoundWhenNoRows(errors::Error error);

// A page heading made of a kicker word, a line break and a name: "Тег<br>Алгоритмы". The heading
// is markup (the templates insert it unescaped for the <br>), so the name, which the author typed
// as plain text, is HTML-escaped here; a name like "vector<int>" shows as written.
std::string HeadingWithKicker(std::string_view kicker, std::string_view name);

// The route parameter `name` exactly as the router delivers it. A slug that is not valid UTF-8 or
// holds a NUL byte cannot name a row (the database would refuse the text with an encoding error,
// the client library a NUL before it is sent), so it is answered as not found before anything is
// queried.
errors::Result<std::string_view> SlugParam(const http::Context& ctx, std::string_view name);

// Renders the template `name` from the data cached under `key`. On a miss, build() reads the
// database and makes the data on the worker pool (once for all the requests that miss the key at
// the same time), and the data is stored, never to change again, before it renders; when build()
// fails its error is returned and nothing is stored. The rendering is kept beside the data for as
// long as it stays exactly what a fresh one would be (see cache::Memo). Rendering errors are
// returned too, and leave the stored data in place. A hit needs nothing but memory and is
// answered on the connection's loop without a hop. The page goes out tagged with the digest of
// its bytes (computed once per rendering and coding), and as a 304 to a client that holds them
// already.
//
// `key` must stay valid until the returned task is done (a hit copies it nowhere).
template <class Build>
http::Task RenderThroughCache(http::Context& ctx, CacheService& cache, std::string_view key,
                              std::string_view name, Build build) {
  PageData page = cache.Get(key);
  if (page == nullptr) {
    CO_ASSIGN_OR_RETURN(page, co_await ctx.Blocking([&]() -> errors::Result<PageData> {
      return cache.GetOrBuild(std::string(key), [&]() -> errors::Result<PageData> {
        ASSIGN_OR_RETURN(tmpl::ViewData fresh, build());
        return std::make_shared<const cache::Page>(std::move(fresh));
      });
    }));
  }
  co_return cache::ServePage(ctx, *page, name, kLayout, "text/html; charset=utf-8");
}

}  // namespace handler
