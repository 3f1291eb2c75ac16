#include "markdown/markdown.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace markdown {
namespace {

struct RenderCase {
  const char* name;
  std::string_view source;
  std::string_view html;
};

constexpr Options kPlain{.typography = false, .highlight = false};

void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class RenderTest : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, RendersExactly) {
  const auto html = ToHtml(GetParam().source, kPlain);
  ASSERT_TRUE(html.has_value()) << html.error().Text();
  EXPECT_EQ(*html, GetParam().html);
}

// CommonMark and the GitHub extensions; the author's HTML passes as it is.
INSTANTIATE_TEST_SUITE_P(
    Markdown, RenderTest,
    testing::Values(
        RenderCase{"paragraph_and_emphasis", "Hello *you* and **them** & <3\n",
                   "<p>Hello <em>you</em> and <strong>them</strong> &amp; &lt;3</p>\n"},
        RenderCase{"heading_levels", "# One\n### Three\n", "<h1>One</h1>\n<h3>Three</h3>\n"},
        RenderCase{"strikethrough", "~~gone~~ here\n", "<p><del>gone</del> here</p>\n"},
        RenderCase{"table_with_alignment", "| a | b |\n|:--|--:|\n| 1 | 2 |\n",
                   "<table>\n<thead>\n<tr>\n<th align=\"left\">a</th>\n<th align=\"right\">b</th>\n"
                   "</tr>\n</thead>\n<tbody>\n<tr>\n<td align=\"left\">1</td>\n"
                   "<td align=\"right\">2</td>\n</tr>\n</tbody>\n</table>\n"},
        RenderCase{"task_list", "- [x] done\n- [ ] todo\n",
                   "<ul>\n<li class=\"task-list-item\"><input type=\"checkbox\" "
                   "class=\"task-list-item-checkbox\" disabled checked>done</li>\n"
                   "<li class=\"task-list-item\"><input type=\"checkbox\" "
                   "class=\"task-list-item-checkbox\" disabled>todo</li>\n</ul>\n"},
        RenderCase{"ordered_list_start", "3. three\n4. four\n",
                   "<ol start=\"3\">\n<li>three</li>\n<li>four</li>\n</ol>\n"},
        RenderCase{"nested_list_and_quote", "> - a\n>   - b\n",
                   "<blockquote>\n<ul>\n<li>a<ul>\n<li>b</li>\n</ul>\n</li>\n</ul>\n"
                   "</blockquote>\n"},
        RenderCase{"url_autolink", "see https://example.com/a?b=1&c=2 now\n",
                   "<p>see <a href=\"https://example.com/a?b=1&amp;c=2\">"
                   "https://example.com/a?b=1&amp;c=2</a> now</p>\n"},
        RenderCase{"www_autolink", "www.example.com\n",
                   "<p><a href=\"http://www.example.com\">www.example.com</a></p>\n"},
        RenderCase{"email_autolink", "mail me@example.com\n",
                   "<p>mail <a href=\"mailto:me@example.com\">me@example.com</a></p>\n"},
        RenderCase{"link_with_title_and_unsafe_characters", "[x](/a\"b<c> 'T \"q\" &amp;')\n",
                   "<p><a href=\"/a%22b%3Cc%3E\" title=\"T &#34;q&#34; &amp;\">x</a></p>\n"},
        RenderCase{"image_alt_is_plain_text", "![a *b* \"c\"](/i.png \"t\")\n",
                   "<p><img src=\"/i.png\" alt=\"a b &#34;c&#34;\" title=\"t\"></p>\n"},
        RenderCase{"hard_break", "a  \nb\n", "<p>a<br>\nb</p>\n"},
        RenderCase{"entity_kept", "&copy; &#35;\n", "<p>&copy; &#35;</p>\n"},
        RenderCase{"code_span_escaped", "`a && <b>`\n",
                   "<p><code>a &amp;&amp; &lt;b&gt;</code></p>\n"},
        RenderCase{"raw_html_block_passes",
                   "<div class=\"note\"><script>x()</script></div>\n\nok\n",
                   "<div class=\"note\"><script>x()</script></div>\n<p>ok</p>\n"},
        RenderCase{"raw_inline_html_passes", "a <kbd>Ctrl</kbd> b\n",
                   "<p>a <kbd>Ctrl</kbd> b</p>\n"},
        RenderCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Code comes out escaped and intact, in a <pre><code> with the first word of the info string as
// its class, kept to characters that cannot leave the attribute.
INSTANTIATE_TEST_SUITE_P(
    CodeBlocks, RenderTest,
    testing::Values(
        RenderCase{
            "cpp_fenced",
            "```cpp\n#include <vector>\ntemplate <typename T>\nbool f(T a, T b) { return a && "
            "b; }\n```\n",
            "<pre><code class=\"language-cpp\">#include &lt;vector&gt;\ntemplate &lt;typename "
            "T&gt;\nbool f(T a, T b) { return a &amp;&amp; b; }\n</code></pre>\n"},
        RenderCase{"info_string_first_word", "~~~ c++ {.numbered}\nx\n~~~\n",
                   "<pre><code class=\"language-c++\">x\n</code></pre>\n"},
        RenderCase{"info_string_hostile", "```\"><script>alert(1)</script>\nx\n```\n",
                   "<pre><code class=\"language-scriptalert1script\">x\n</code></pre>\n"},
        RenderCase{"info_string_nothing_safe", "```\"<>\nx\n```\n",
                   "<pre><code>x\n</code></pre>\n"},
        RenderCase{"no_language", "```\n<b>\n```\n", "<pre><code>&lt;b&gt;\n</code></pre>\n"},
        RenderCase{"indented", "    a < b\n", "<pre><code>a &lt; b\n</code></pre>\n"},
        RenderCase{"code_in_list", "- x\n\n  ```sh\n  echo \"$a\" > f\n  ```\n",
                   "<ul>\n<li><p>x</p>\n<pre><code class=\"language-sh\">echo &#34;$a&#34; &gt; "
                   "f\n</code></pre>\n</li>\n</ul>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::string_view source;
};

class RefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, FailsWithAnError) {
  const auto html = ToHtml(GetParam().source);
  ASSERT_FALSE(html.has_value());
  EXPECT_FALSE(html.error().Text().empty());
}

INSTANTIATE_TEST_SUITE_P(NotText, RefusedTest,
                         testing::Values(RefusedCase{"nul", std::string_view("a\0b", 3)},
                                         RefusedCase{"stray_continuation", "a\x80"},
                                         RefusedCase{"truncated", "\xD0"},
                                         RefusedCase{"overlong", "\xC0\xAF"},
                                         RefusedCase{"surrogate", "\xED\xA0\x80"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace markdown
