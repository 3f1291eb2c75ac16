#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Syntax highlighting of a code block by GNU source-highlight's language definitions, written as
// <span class="hl-ELEMENT"> around tokens (keyword, type, string, comment, number, preproc,
// ...), every piece of the code escaped by us: the library only says where tokens are.
namespace markdown {

// Highlighting costs about a microsecond per byte of code: a document has this many bytes of code
// highlighted at most, the rest comes out plain.
constexpr std::size_t kMaxHighlightedBytesPerDocument = 256 * 1024;

// Appends the code, highlighted as the language (a code block's class: "cpp", "python", ...),
// and answers true; answers false and appends nothing when the language is unknown, the code is
// too large to highlight cheaply (over 256 KiB, or a line over 2,000 bytes), or the highlighter
// fails.
bool AppendHighlighted(std::string& out, std::string_view language, std::string_view code);

}  // namespace markdown
