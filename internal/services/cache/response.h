#pragma once

#include <memory>
#include <string_view>

#include "errors/errors.h"
#include "http/context.h"
#include "internal/services/cache/page.h"

// Answers a request from a cached page's memo.
namespace cache {

// The page rendered by the template `name` inside `layout`, from the memo when it holds at the
// views' present time (rendered into it otherwise), served as ServeRendering does. A failure of
// the rendering is returned and leaves the response alone.
errors::Status ServePage(http::Context& ctx, const Page& page, std::string_view name,
                         std::string_view layout, std::string_view content_type);

// A rendering of the memo as the body with content_type, in the coding the request accepts (with
// Vary: Accept-Encoding, since the same address answers in several), tagged with that body's
// entity tag, or as a 304 when the request holds it already. The body is the rendering's own
// bytes, shared with the response (which keeps the rendering alive until they are sent), never
// copied.
void ServeRendering(http::Context& ctx, std::shared_ptr<const Rendering> rendering,
                    std::string_view content_type);

}  // namespace cache
