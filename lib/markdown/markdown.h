#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "errors/errors.h"

// Markdown articles to HTML, once, when the author saves them: the pages then serve the stored
// HTML as they serve an article written in HTML.
namespace markdown {

// An image of the text, as the hook below sees it.
struct Image {
  std::string_view src;    // the address as written in the source
  std::string_view alt;    // the alternative text, already escaped for an attribute value
  std::string_view title;  // the title, already escaped for an attribute value ("" when none)
};

struct Options {
  bool typography = true;  // Russian typography in prose (never inside code, raw HTML, URLs)
  // Syntax highlighting of fenced code blocks with a known language (GNU source-highlight). Off
  // unless asked for: it costs about fifty times the rest of the rendering (bench/markdown).
  bool highlight = false;
};

// The whole markup of an image whose address the caller knows better (an uploaded picture with
// its size and widths); nullopt writes <img src alt title>. Whatever it returns goes out as it
// is: it must escape what it takes from the image.
using ImageMarkup = std::function<std::optional<std::string>(const Image&)>;

// CommonMark with the GitHub extensions (tables, strikethrough, autolinks, task lists) to HTML.
// The author's raw HTML passes through (the author is trusted). Fenced code comes out escaped, as
// <pre><code class="language-X">…</code></pre>. Fails only on input that is not UTF-8 text or holds
// NUL. Time and memory are linear in the size of the source.
// `image`, when given, may write the markup of each image.
errors::Result<std::string> ToHtml(std::string_view source, const Options& options = {},
                                   const ImageMarkup& image = nullptr);

}  // namespace markdown
