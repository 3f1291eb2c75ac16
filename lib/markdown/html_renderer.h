#pragma once

#include <string>
#include <string_view>

#include "errors/errors.h"
#include "markdown/markdown.h"

namespace markdown {

// Parses source (valid UTF-8 without NUL, checked by the caller) with md4c and writes the HTML.
errors::Result<std::string> RenderHtml(std::string_view source, const Options& options,
                                       const ImageMarkup& image);

}  // namespace markdown
