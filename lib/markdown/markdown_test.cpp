/*
 * Runs ToHtml on small sources and compares whole HTML strings, so a stray space or newline in the
 * output counts as a failure. Case tables feed four parameterized fixtures: plain rendering,
 * typography alone, highlighting measured against the plain rendering of the same source, and
 * input that must be refused. The other tests build what a table cannot hold: a source large
 * enough to spend the highlighting budget, sources laid against an unreadable page, and a callback
 * that supplies image markup. Each test makes its own calls to ToHtml and shares no state with the
 * others.
 */
#include "markdown/markdown.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

namespace markdown {
namespace {

// Both texts are views, so cases must be built from string literals: the parameters are stored
// when the suites are registered and read later, when a temporary std::string would already be
// gone.
struct RenderCase {
  const char* name;
  std::string_view source;
  std::string_view html;
};

// Typography is on in a default Options, so it has to be switched off by name here. HighlightTest
// also uses this as its baseline.
constexpr Options kPlain{.typography = false, .highlight = false};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// RenderCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

// Adds nothing to the GoogleTest base; it gives the suites a name to attach to. Both the Markdown
// and the CodeBlocks tables run through the one test body below.
class RenderTest : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderTest, RendersExactly) {
  const auto html = ToHtml(GetParam().source, kPlain);
  // ASSERT rather than EXPECT: a failed result has no value, and the next line dereferences it.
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

// A fixture of its own, because a suite is bound to a fixture and these cases need other options
// than RenderTest passes. The case type is the same.
class TypographyTest : public testing::TestWithParam<RenderCase> {};

TEST_P(TypographyTest, RendersExactly) {
  // Typography is the only difference from kPlain, so a mismatch against a plain expectation can
  // come only from it.
  const auto html = ToHtml(GetParam().source, {.typography = true, .highlight = false});
  ASSERT_TRUE(html.has_value()) << html.error().Text();
  EXPECT_EQ(*html, GetParam().html);
}

// Quotes, dashes and the non-breaking space after short words, in prose only.
INSTANTIATE_TEST_SUITE_P(
    Prose, TypographyTest,
    testing::Values(
        RenderCase{"quotes", "Он сказал \"привет\".\n", "<p>Он\u00A0сказал «привет».</p>\n"},
        RenderCase{"nested_quotes_and_dash", "\"Книга \"Война и мир\" - роман\"\n",
                   "<p>«Книга „Война и\u00A0мир“\u00A0— роман»</p>\n"},
        RenderCase{"quotes_closing_together", "\"Он читал \"Бесов\"\"\n",
                   "<p>«Он\u00A0читал „Бесов“»</p>\n"},
        RenderCase{"quotes_opening_together", "\"\"Бесы\" он читал\"\n",
                   "<p>«„Бесы“ он\u00A0читал»</p>\n"},
        RenderCase{"quotes_across_markup", "\"**жирный** текст\" и \"*курсив*\"\n",
                   "<p>«<strong>жирный</strong> текст» и\u00A0«<em>курсив</em>»</p>\n"},
        RenderCase{"quotes_around_code_and_link", "\"`x`\" или \"[тут](/a)\"\n",
                   "<p>«<code>x</code>» или «<a href=\"/a\">тут</a>»</p>\n"},
        RenderCase{"typed_guillemets_nest_straight_quotes", "«Он сказал \"да\"»\n",
                   "<p>«Он\u00A0сказал „да“»</p>\n"},
        RenderCase{"unpaired_quotes_stay_straight", "Экран 5\" и \" одна\n",
                   "<p>Экран 5&#34; и\u00A0&#34; одна</p>\n"},
        RenderCase{"quotes_do_not_pair_across_paragraphs", "\"начало\n\nконец\"\n",
                   "<p>&#34;начало</p>\n<p>конец&#34;</p>\n"},
        RenderCase{"quotes_in_heading_and_cell", "# \"Заголовок\"\n\n| \"a\" |\n|---|\n| b |\n",
                   "<h1>«Заголовок»</h1>\n<table>\n<thead>\n<tr>\n<th>«a»</th>\n</tr>\n</thead>\n"
                   "<tbody>\n<tr>\n<td>b</td>\n</tr>\n</tbody>\n</table>\n"},
        RenderCase{"short_words", "Я в доме и на улице, а не там\n",
                   "<p>Я\u00A0в\u00A0доме и\u00A0на\u00A0улице, а\u00A0не\u00A0там</p>\n"},
        RenderCase{"short_words_any_case", "В доме. НА улице. Из окна\n",
                   "<p>В\u00A0доме. НА\u00A0улице. Из\u00A0окна</p>\n"},
        RenderCase{"latin_one_letter_words_only", "a cat, I see an owl\n",
                   "<p>a\u00A0cat, I\u00A0see an owl</p>\n"},
        RenderCase{"short_word_at_a_soft_break", "в\nдоме\n", "<p>в\u00A0доме</p>\n"},
        RenderCase{"short_word_in_markup", "**в** доме и [на](/a) улице\n",
                   "<p><strong>в</strong>\u00A0доме и\u00A0<a href=\"/a\">на</a>\u00A0улице</p>\n"},
        RenderCase{"short_word_inside_longer_ones", "из-за угла, кто-то, C# и 2в\n",
                   "<p>из-за угла, кто-то, C# и\u00A02в</p>\n"},
        RenderCase{"short_word_at_the_end", "это я\n", "<p>это я</p>\n"},
        RenderCase{"hyphens_that_are_not_dashes", "из-за, 1-2, слово -b, a-- b\n",
                   "<p>из-за, 1-2, слово -b, a-- b</p>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Code, raw HTML, URLs and image descriptions keep every character as typed.
INSTANTIATE_TEST_SUITE_P(
    NotProse, TypographyTest,
    testing::Values(
        RenderCase{"code_span", "`\"a\" - в b` и\n", "<p><code>&#34;a&#34; - в b</code> и</p>\n"},
        RenderCase{"code_block", "```\n\"a\" - в b\n```\n",
                   "<pre><code>&#34;a&#34; - в b\n</code></pre>\n"},
        RenderCase{"html_block", "<div title=\"a - b\">\"a\" - в b</div>\n",
                   "<div title=\"a - b\">\"a\" - в b</div>\n"},
        RenderCase{"inline_html_attributes", "<span title=\"в - b\">\"x\"</span>\n",
                   "<p><span title=\"в - b\">«x»</span></p>\n"},
        RenderCase{
            "autolink", "<https://example.com/a\"b> и www.example.com/в\n",
            "<p><a href=\"https://example.com/a%22b\">https://example.com/a&#34;b</a> и\u00A0"
            "<a href=\"http://www.example.com/%D0%B2\">www.example.com/в</a></p>\n"},
        RenderCase{"image_description", "![в \"доме\"](/i.png)\n",
                   "<p><img src=\"/i.png\" alt=\"в &#34;доме&#34;\"></p>\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The source holds a pair of straight quotes, a hyphen between spaces and a one-letter word, and
// all must survive. The quotes still come out as &#34; because escaping does not depend on the
// option.
TEST(TypographyOff, LeavesProseAsTyped) {
  const auto html = ToHtml("\"a\" - в b\n", {.typography = false, .highlight = false});
  ASSERT_TRUE(html.has_value());
  EXPECT_EQ(*html, "<p>&#34;a&#34; - в b</p>\n");
}

// What highlighting may add to a code block: spans of its classes around tokens. Removing them
// gives back exactly the plain rendering, so no character of the code is lost or left unescaped.
std::string WithoutHighlightSpans(std::string_view html) {
  std::string out;
  // The loop header has no increment because each branch advances i by its own amount: past a
  // closing tag, past an opening tag, or by one byte.
  for (std::size_t i = 0; i < html.size();) {
    // Dropping each closing tag is sound because code that itself contains </span> is expected as
    // &lt;/span&gt;, which does not match here. Were it left unescaped, it would be dropped and
    // the comparison with the plain rendering would fail.
    if (html.substr(i).starts_with("</span>")) {
      i += 7;
    } else if (html.substr(i).starts_with("<span class=\"hl-")) {
      // Jumps past the end of the class attribute and its bracket. For <span
      // class="hl-type">int</span> starting at 0, the search finds 20, so i becomes 22; three
      // letters are copied, and the closing tag then takes i from 25 to 32.
      i = html.find("\">", i) + 2;
    } else {
      out += html[i++];
    }
  }
  return out;
}

// Every "<" of a highlighted block opens one of the tags the renderer writes there.
bool OnlyCodeBlockTags(std::string_view html) {
  // Each search starts one past the previous hit, so the loop ends when find returns npos. An html
  // without any "<" passes.
  for (std::size_t i = html.find('<'); i != std::string_view::npos; i = html.find('<', i + 1)) {
    const std::string_view at = html.substr(i);
    // <code is matched without its closing bracket because a class attribute may follow. Paragraph
    // tags are not on the list, so this fits only sources that consist of code blocks.
    if (!at.starts_with("<pre>") && !at.starts_with("</pre>") && !at.starts_with("<code") &&
        !at.starts_with("</code>") && !at.starts_with("<span class=\"hl-") &&
        !at.starts_with("</span>")) {
      return false;
    }
  }
  return true;
}

// The source is an owning string, unlike in RenderCase, because one case joins its text at run
// time. The expected span stays a view and must come from a literal.
struct HighlightCase {
  const char* name;
  std::string source;
  std::string_view expected_span;  // empty when the block must come out plain
};

void PrintTo(const HighlightCase& c, std::ostream* os) { *os << c.name; }

class HighlightTest : public testing::TestWithParam<HighlightCase> {};

TEST_P(HighlightTest, AddsOnlySpansAroundEscapedCode) {
  const HighlightCase& c = GetParam();
  // The same source is rendered twice with typography off both times, so highlighting is all that
  // can make the two results differ.
  const auto highlighted = ToHtml(c.source, {.typography = false, .highlight = true});
  const auto plain = ToHtml(c.source, kPlain);
  ASSERT_TRUE(highlighted.has_value() && plain.has_value());
  EXPECT_EQ(WithoutHighlightSpans(*highlighted), *plain);
  // Looks at the highlighted output itself, so it does not depend on the span remover being right.
  // A <script> tag let through from the code would be caught here.
  EXPECT_TRUE(OnlyCodeBlockTags(*highlighted)) << *highlighted;
  // Searching for an empty string succeeds at position 0, so the plain cases need this branch;
  // there the whole output must equal the plain rendering.
  if (c.expected_span.empty()) {
    EXPECT_EQ(*highlighted, *plain);
  } else {
    // One occurrence anywhere is enough; the test does not pin how the remaining tokens are marked
    // up.
    EXPECT_NE(highlighted->find(c.expected_span), std::string::npos) << *highlighted;
  }
}

// The first case hides a closing </code></pre> and a script in a comment, which would end the
// block early if left unescaped. In the unclosed comment the expected span closes at the end of
// the first line, although the comment runs on to the next. In the last case one line of 2001
// letters must leave the whole block plain, including the short line before it.
INSTANTIATE_TEST_SUITE_P(
    CodeBlocks, HighlightTest,
    testing::Values(
        HighlightCase{"cpp",
                      "```cpp\n#include <vector>\ntemplate <typename T>\nbool f(T a, T b) {\n"
                      "  return a && b;  // </code></pre><script>alert(1)</script>\n}\n"
                      "const char* s = \"<b>\\\"&amp;\";\n```\n",
                      "<span class=\"hl-keyword\">template</span>"},
        HighlightCase{"cpp_alias_and_unclosed_comment",
                      "```C++\n/* <script>\nstill a comment & more\n```\n",
                      "<span class=\"hl-comment\">/* &lt;script&gt;</span>"},
        HighlightCase{"python", "```python\ndef f(x):\n    return \"<a>\"  # note\n```\n",
                      "<span class=\"hl-keyword\">def</span>"},
        HighlightCase{"shell", "```sh\necho \"$HOME\" > /tmp/x && ls\n```\n",
                      "<span class=\"hl-string\">&#34;$HOME&#34;</span>"},
        HighlightCase{"sql", "```sql\nSELECT id FROM article WHERE a < 'b';\n```\n",
                      "<span class=\"hl-keyword\">SELECT</span>"},
        HighlightCase{"unknown_language", "```brainfuck\n<>+-.\n```\n", ""},
        HighlightCase{"no_language", "```\nint main() {}\n```\n", ""},
        HighlightCase{"indented_code", "    int main() { return 0; }\n", ""},
        HighlightCase{"line_too_long_to_highlight",
                      "```cpp\nint x = 1;\n" + std::string(2001, 'a') + "\n```\n", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Past the document's budget of highlighted code, blocks come out plain: the cost of a save
// stays bounded however much code an article holds.
TEST(HighlightBudget, LaterBlocksComeOutPlainOnceItIsSpent) {
  // Each line is 11 bytes, so the loop stops after 18182 of them, at 200002 bytes. The test relies
  // on the budget covering one such block but not a second; if the budget changes, this size may
  // have to change with it.
  std::string lines;
  while (lines.size() < 200'000) lines += "int x = 1;\n";
  const std::string source = "```cpp\n" + lines + "```\n\n```cpp\n" + lines + "```\n";
  const auto html = ToHtml(source, {.typography = false, .highlight = true});
  ASSERT_TRUE(html.has_value());
  // The output starts with the first block's <pre> at position 0, so searching from 1 finds the
  // second block.
  const std::size_t second = html->find("<pre>", 1);
  // Must stop the test: with npos, the first check below would search the whole output and the
  // last one would pass without looking at anything.
  ASSERT_NE(second, std::string::npos);
  // The search is cut off at the second block, so a span there cannot stand in for one in the
  // first.
  EXPECT_NE(html->substr(0, second).find("<span class=\"hl-type\">int</span>"), std::string::npos);
  EXPECT_EQ(html->find("<span", second), std::string::npos);
}

// A source is read within its bounds only: each one here ends right before a page that cannot
// be read, so a parser that looks a byte past the end (md4c 0.4.8 does, after a raw HTML tag cut
// short in a quoted paragraph) would crash the test.
class GuardedSource {
 public:
  // Maps whole pages, makes the last one unreadable and copies the text so that its final byte
  // lies directly before that page. On failure base_ stays null, which Ready() reports, since a
  // constructor cannot use a fatal GoogleTest assertion.
  explicit GuardedSource(std::string_view text) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Room for the text plus the guard page. With 4096-byte pages, a 60-byte text gives (0 + 2) *
    // 4096 = 8192 bytes, and a text of exactly 4096 gives 12288, so the part before the guard is
    // larger than the text in either case.
    size_ = (text.size() / page + 2) * page;
    void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    base_ = static_cast<char*>(memory);
    // Start of the last page. It is page-aligned, as mprotect requires, because base_ and size_
    // both are multiples of the page size.
    char* guard = base_ + size_ - page;
    mprotect(guard, page, PROT_NONE);
    // No terminator is added: the byte after the text belongs to the guard page, so even a read of
    // one byte too many faults.
    std::memcpy(guard - text.size(), text.data(), text.size());
    view_ = std::string_view(guard - text.size(), text.size());
  }
  ~GuardedSource() {
    // size_ includes the guard page, so one call releases the whole mapping.
    if (base_ != nullptr) munmap(base_, size_);
  }
  // A copy would unmap the same pages a second time.
  GuardedSource(const GuardedSource&) = delete;
  GuardedSource& operator=(const GuardedSource&) = delete;

  bool Ready() const { return base_ != nullptr; }
  // Valid only while this object lives; empty when the mapping failed.
  std::string_view View() const { return view_; }

 private:
  char* base_ = nullptr;
  std::size_t size_ = 0;
  std::string_view view_;
};

// Many of the sources stop in the middle of a construct, such as a tag, a code span, a table row
// or an entity, where a parser is tempted to look ahead for the rest.
TEST(SourceBounds, EndOfTheSourceIsTheEndOfWhatIsRead) {
  for (const std::string_view source :
       {std::string_view("> > te>\n</d[a](bvvvvvvvvvvvvvvvvvvvvvvvvvvvvvt\"/!=\"vvvvvv[>"),
        std::string_view("> > [a](/b(\"t\"\".\traw</di >\traw</di > [a]\") ![i](/aw</div>u"),
        std::string_view("> <a"), std::string_view("<div"), std::string_view("`a"),
        std::string_view("[a]: <"), std::string_view("| a |\n|---|\n| b"),
        std::string_view("www.a.b"), std::string_view("&#")}) {
    // Mapped afresh for each source and released at the end of the iteration; the HTML is an owned
    // string and does not point into it.
    GuardedSource guarded(source);
    ASSERT_TRUE(guarded.Ready());
    const auto html = ToHtml(guarded.View(), {.typography = true, .highlight = true});
    ASSERT_TRUE(html.has_value()) << source;
    // The same text from ordinary memory, where a NUL follows the last byte. Equal results show
    // that the output does not depend on what lies behind the source. The temporary string lives
    // until the call returns, which is long enough.
    const auto again = ToHtml(std::string(source), {.typography = true, .highlight = true});
    // value_or turns a failed second rendering into an empty string, so it is compared instead of
    // dereferenced.
    EXPECT_EQ(*html, again.value_or("")) << source;
  }
}

struct RefusedCase {
  const char* name;
  std::string_view source;
};

class RefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, FailsWithAnError) {
  // Default options are enough, because ToHtml checks the source before it hands the options on.
  const auto html = ToHtml(GetParam().source);
  ASSERT_FALSE(html.has_value());
  // Only the presence of a message is checked, so its wording can change freely.
  EXPECT_FALSE(html.error().Text().empty());
}

// The NUL case passes its length explicitly, because a view made from the bare literal would end
// at the NUL and hold just "a", which is valid. The others break UTF-8 in different ways: a
// continuation byte with no lead, a lead byte with nothing after it, "/" spread over two bytes,
// and the surrogate U+D800.
INSTANTIATE_TEST_SUITE_P(NotText, RefusedTest,
                         testing::Values(RefusedCase{"nul", std::string_view("a\0b", 3)},
                                         RefusedCase{"stray_continuation", "a\x80"},
                                         RefusedCase{"truncated", "\xD0"},
                                         RefusedCase{"overlong", "\xC0\xAF"},
                                         RefusedCase{"surrogate", "\xED\xA0\x80"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MarkdownImages, TheCallersMarkupStandsForTheImagesItKnows) {
  // The return type has to be spelled out, since the two return statements have different types
  // and deduction would fail.
  const ImageMarkup own = [](const Image& image) -> std::optional<std::string> {
    // Returning nullopt leaves the image to the renderer, as the /other.png case expects with a
    // plain <img>.
    if (image.src != "/known.png") return std::nullopt;
    // alt and title arrive already escaped, so they are joined in as they are; escaping again
    // would turn t&amp; into t&amp;amp;. src is not escaped and is only compared.
    return "<figure data-alt=\"" + std::string(image.alt) + "\" data-title=\"" +
           std::string(image.title) + "\"></figure>";
  };
  // Covers escaped alt and title, a missing title that arrives empty, an image the callback
  // declines, and one inside a link, whose markup must land within the <a>.
  const struct {
    const char* source;
    const char* html;
  } cases[] = {
      {"![a *b* \"c\"](/known.png \"t&\")\n",
       "<p><figure data-alt=\"a b &#34;c&#34;\" data-title=\"t&amp;\"></figure></p>\n"},
      {"![a](/known.png)\n", "<p><figure data-alt=\"a\" data-title=\"\"></figure></p>\n"},
      {"![a](/other.png)\n", "<p><img src=\"/other.png\" alt=\"a\"></p>\n"},
      {"[![a](/known.png)](/page)\n",
       "<p><a href=\"/page\"><figure data-alt=\"a\" data-title=\"\"></figure></a></p>\n"},
  };
  for (const auto& c : cases) {
    // The cases share one test, so the trace is what names the failing source.
    SCOPED_TRACE(c.source);
    const auto html = ToHtml(c.source, kPlain, own);
    // A failure here leaves the test at once, and the remaining cases do not run.
    ASSERT_TRUE(html) << html.error().Text();
    EXPECT_EQ(*html, c.html);
  }
}

}  // namespace
}  // namespace markdown
