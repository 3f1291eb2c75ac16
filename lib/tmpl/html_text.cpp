/*
 * Escapes plain text with the template engine's own escaper, appending to a caller's string or
 * returning a new one.
 */
#include "tmpl/html_text.h"

#include "tmpl/escape.h"

namespace tmpl {

void AppendHtmlText(std::string& out, std::string_view text) {
  detail::AppendHtmlEscaped(out, text);
}

std::string HtmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  detail::AppendHtmlEscaped(out, text);
  return out;
}

}  // namespace tmpl
