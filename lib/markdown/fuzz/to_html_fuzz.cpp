// Arbitrary bytes through the Markdown renderer. Text that is UTF-8 without NUL always renders,
// and to UTF-8 again (everything the renderer writes of its own is ASCII, and what it copies or
// escapes is whole characters); anything else is refused. With and without typography and
// highlighting the renderer agrees on what it accepts, and highlighting only adds spans of its
// classes: without them the highlighted HTML is the plain one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "markdown/markdown.h"
#include "unicode/utf8.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string WithoutHighlightSpans(std::string_view html) {
  std::string out;
  for (std::size_t i = 0; i < html.size();) {
    if (html.substr(i).starts_with("</span>")) {
      i += 7;
    } else if (html.substr(i).starts_with("<span class=\"hl-")) {
      const std::size_t end = html.find("\">", i);
      i = end == std::string_view::npos ? html.size() : end + 2;
    } else {
      out += html[i++];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const bool text =
      source.find('\0') == std::string_view::npos && unicode::CountCodePoints(source).has_value();
  const auto plain = markdown::ToHtml(source, {.typography = false, .highlight = false});
  const auto highlighted = markdown::ToHtml(source, {.typography = false, .highlight = true});
  const auto rich = markdown::ToHtml(source, {.typography = true, .highlight = true});
  Check(plain.has_value() == text);
  Check(highlighted.has_value() == text);
  Check(rich.has_value() == text);
  if (text) {
    Check(unicode::CountCodePoints(*plain).has_value());
    Check(unicode::CountCodePoints(*rich).has_value());
    Check(WithoutHighlightSpans(*highlighted) == WithoutHighlightSpans(*plain));
  }
  return 0;
}
