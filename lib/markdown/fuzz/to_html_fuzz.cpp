// Arbitrary bytes through the Markdown renderer. Text that is UTF-8 without NUL always renders,
// and to UTF-8 again (everything the renderer writes of its own is ASCII, and what it copies or
// escapes is whole characters); anything else is refused. With and without typography and
// highlighting the renderer agrees on what it accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "markdown/markdown.h"
#include "unicode/utf8.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const bool text =
      source.find('\0') == std::string_view::npos && unicode::CountCodePoints(source).has_value();
  const auto plain = markdown::ToHtml(source, {.typography = false, .highlight = false});
  const auto rich = markdown::ToHtml(source);
  Check(plain.has_value() == text);
  Check(rich.has_value() == text);
  if (text) {
    Check(unicode::CountCodePoints(*plain).has_value());
    Check(unicode::CountCodePoints(*rich).has_value());
  }
  return 0;
}
