#include "escape/markup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The exact bytes of both forms for the same texts: the page templates, the monitoring page and
// the feeds have written these since long before the escapers shared a library.
TEST(Markup, HtmlAndXmlFormsOfTheSameText) {
  const struct {
    std::string in, html, xml;
  } cases[] = {
      {"", "", ""},
      {"plain", "plain", "plain"},
      {"C++ & <templates> \"quoted\" 'single'",
       "C++ &amp; &lt;templates&gt; &#34;quoted&#34; &#39;single&#39;",
       "C++ &amp; &lt;templates&gt; &quot;quoted&quot; &apos;single&apos;"},
      {"Кириллица ✓", "Кириллица ✓", "Кириллица ✓"},
      {"tab\tline\ncr\r", "tab\tline\ncr\r", "tab\tline\ncr\r"},
      // Only XML has characters it forbids; HTML turns NUL into U+FFFD and keeps the rest.
      {std::string("bell\x07 nul\0 esc\x1b end", 19), "bell\x07 nul\uFFFD esc\x1b end",
       "bell nul esc end"},
      {"a\uFFFEb\uFFFFc \uFFFD \uFDD0 \U0010FFFF", "a\uFFFEb\uFFFFc \uFFFD \uFDD0 \U0010FFFF",
       "abc \uFFFD \uFDD0 \U0010FFFF"},
      {"stray\xFF cut\xD0 overlong\xC0\xAF surrogate\xED\xA0\x80 ok\xD0\xB6",
       "stray\xFF cut\xD0 overlong\xC0\xAF surrogate\xED\xA0\x80 ok\xD0\xB6",
       "stray cut overlong surrogate ok\xD0\xB6"},
      // Sixteen bytes at a time: a special character in the first block, in the overlapping
      // last one, as the very last byte, and one after another.
      {"a long run of text before a quote \" and after it, thirty-two bytes & more",
       "a long run of text before a quote &#34; and after it, thirty-two bytes &amp; more",
       "a long run of text before a quote &quot; and after it, thirty-two bytes &amp; more"},
      {"exactly sixteen&", "exactly sixteen&amp;", "exactly sixteen&amp;"},
      {"seventeen bytes <", "seventeen bytes &lt;", "seventeen bytes &lt;"},
      {Repeated("&", 18), Repeated("&amp;", 18), Repeated("&amp;", 18)},
      {std::string("0123456789abcdef\0", 17), "0123456789abcdef\uFFFD", "0123456789abcdef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(escape::Html(c.in), c.html);
    EXPECT_EQ(escape::Xml(c.in), c.xml);
    // The appending forms add to what is there.
    std::string html = "<p>";
    escape::AppendHtml(html, c.in);
    EXPECT_EQ(html, "<p>" + c.html);
    std::string xml = "<t>";
    escape::AppendXml(xml, c.in);
    EXPECT_EQ(xml, "<t>" + c.xml);
  }
}

}  // namespace
