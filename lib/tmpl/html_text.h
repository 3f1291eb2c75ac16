#pragma once

#include <string>
#include <string_view>

// Plain text made safe to stand in HTML element text or a quoted attribute value, escaped exactly
// as the template engine escapes a value printed there (& < > " ', and NUL as U+FFFD). For the few
// pieces of markup that code builds outside the templates.
namespace tmpl {

void AppendHtmlText(std::string& out, std::string_view text);
std::string HtmlText(std::string_view text);

}  // namespace tmpl
