#pragma once

#include <string>
#include <string_view>

// The texts of a search hit, with the found words marked by models::kMatchStart and kMatchEnd,
// made into markup for a page: everything escaped, then every marked word in <mark>.
namespace handler {

enum class MarkedText {
  kPlain,     // text as typed: "&amp;" stays those five characters
  kHtmlText,  // the text of an HTML document without its tags: entities stand for characters
};

// Escaped HTML in which only <mark> and </mark> are markup, always paired: a start mark inside a
// marked word, an end mark outside one, and a word still open at the end (an article may hold the
// private-use characters of the marks itself) never make unbalanced elements. For kHtmlText the
// common named entities and every numeric one are read as the character they stand for, so that
// "&lt;" shows as "<" and not as "&lt;"; an unknown entity shows as written.
std::string MarkedToHtml(std::string_view marked, MarkedText kind);

}  // namespace handler
