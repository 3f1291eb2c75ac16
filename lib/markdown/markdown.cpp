// The parser is md4c (libmd4c, Debian 12: 0.4.8); the HTML is written by our own renderer over its
// events. Against cmark-gfm (0.29.0.gfm.6, the other Debian choice), measured on the same inputs:
// - cost: cmark-gfm 0.29.0.gfm.6 is quadratic on inputs an editor can paste by accident or on
//   purpose (a hundred thousand "![[]()" take over ten seconds, so does a 100 KB table header: the
//   upstream fixes of early 2023 are not in Debian 12); md4c stays linear on every pathological
//   input we tried and is several times faster on an ordinary article (bench/markdown);
// - extensions: both have GitHub's tables, strikethrough, autolinks and task lists;
// - maintenance: cmark-gfm is GitHub's, but Debian 12 ships a version without its security fixes;
//   md4c is small (one C file), stable, and used by Qt and others;
// - typography: cmark-gfm gives a tree to edit, md4c a stream of events; the stream is enough,
//   since typography needs only one block's text at a time, which the renderer holds back until
//   the block ends (inline_piece.h) — and our renderer decides alone what is escaped and where.
// md4c 0.4.8 has one fault we work around: it may read a byte past the end of the document, so
// it parses a copy padded with NUL bytes, and every text it hands back is checked to lie inside
// (html_renderer.cpp).
#include "markdown/markdown.h"

#include <string_view>

#include "markdown/html_renderer.h"
#include "unicode/utf8.h"

namespace markdown {

errors::Result<std::string> ToHtml(std::string_view source, const Options& options,
                                   const ImageMarkup& image) {
  if (source.find('\0') != std::string_view::npos) {
    return errors::Fail("markdown: the source holds a NUL byte");
  }
  if (!unicode::CountCodePoints(source)) {
    return errors::Fail("markdown: the source is not valid UTF-8");
  }
  return RenderHtml(source, options, image);
}

}  // namespace markdown
