/*
 * Reduces the info string of a code block to a language name of a few permitted characters and
 * writes the block as HTML; the name goes into the class attribute unescaped, so a caller must
 * pass one that keeps to those characters.
 */
#include "markdown/code_block.h"

#include "escape/markup.h"

namespace markdown {
namespace {

bool IsLanguageChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '_' || c == '.' || c == '#';
}

bool IsInfoSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string LanguageOfInfo(std::string_view info) {
  std::size_t begin = 0;
  while (begin < info.size() && IsInfoSpace(info[begin])) ++begin;
  std::string language;
  for (std::size_t i = begin; i < info.size() && !IsInfoSpace(info[i]); ++i) {
    // Other characters are skipped and do not end the word: "c(x)" gives "cx".
    if (IsLanguageChar(info[i])) language += info[i];
  }
  return language;
}

void AppendCodeBlock(std::string& out, std::string_view language, std::string_view code,
                     bool highlight) {
  (void)highlight;
  if (language.empty()) {
    out += "<pre><code>";
  } else {
    out += "<pre><code class=\"language-";
    out += language;  // only characters that need no escaping
    out += "\">";
  }
  escape::AppendHtml(out, code);
  out += "</code></pre>\n";
}

}  // namespace markdown
