#pragma once

#include <string>
#include <string_view>

#include "errors/errors.h"

// Markdown articles to HTML, once, when the author saves them: the pages then serve the stored
// HTML as they serve an article written in HTML.
namespace markdown {

struct Options {
  bool typography = true;  // Russian typography in prose (never inside code, raw HTML, URLs)
  bool highlight = true;   // syntax highlighting of fenced code blocks with a known language
};

// CommonMark with the GitHub extensions (tables, strikethrough, autolinks, task lists) to HTML.
// The author's raw HTML passes through (the author is trusted). Fenced code comes out escaped, as
// <pre><code class="language-X">…</code></pre>. Fails only on input that is not UTF-8 text or holds
// NUL. Time and memory are linear in the size of the source.
errors::Result<std::string> ToHtml(std::string_view source, const Options& options = {});

}  // namespace markdown
