#pragma once

#include <string_view>

namespace validate {

// Whether text may be the last segment of a page's address as the site links to it: Latin
// letters, digits, hyphens, underscores and dots only, so that a browser sends it exactly as
// written (nothing in it is percent-encoded) and the router, which never decodes a path, finds
// it. A text of dots alone ("." or "..") is refused too: browsers resolve it as a step up the
// path before the request is sent. The empty text passes; Required refuses it.
bool IsSlug(std::string_view text);

}  // namespace validate
