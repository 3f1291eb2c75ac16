#pragma once

#include <string>
#include <string_view>

// A fenced or indented code block as HTML: <pre><code class="language-X">…</code></pre>, the
// code escaped (or highlighted, when a highlighter knows the language) and the class limited to
// characters that cannot leave the attribute.
namespace markdown {

// The class name of a code block's info string: its first word, keeping only ASCII letters,
// digits and "+-_.#"; empty when nothing is left.
std::string LanguageOfInfo(std::string_view info);

void AppendCodeBlock(std::string& out, std::string_view language, std::string_view code,
                     bool highlight);

}  // namespace markdown
