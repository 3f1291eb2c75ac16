// Every escaping context with values an attacker would choose. Each expectation is the exact
// output, so a value that leaves its context shows up as a diff.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tmpl/template_set.h"
#include "tmpl/testing/cases.h"

namespace tmpl {
namespace {

// The data all cases run on, reached by key as in {{.q}}. The jsurl entries vary one scheme by
// letter case, a leading blank and an inner tab; ls holds the two Unicode line separators. The key
// "missing" is left out on purpose of the map, as one script case expects null for it. Changing a
// value here changes the expected output of each case that uses it.
ViewData Hostile() {
  return ViewData{
      {"q", "\"'<>&"},
      {"tag", "<script>alert(1)</script>"},
      {"end", "</script><script>alert(1)</script>"},
      {"cmt", "<!-- x -->"},
      {"jsurl", "javascript:alert(1)"},
      {"jsurl_mixed", "JaVaScRiPt:alert(1)"},
      {"jsurl_blank", " javascript:alert(1)"},
      {"jsurl_tab", "java\tscript:alert(1)"},
      {"dataurl", "data:text/html;base64,PHNjcmlwdD4="},
      {"http", "http://example.com/a b?x=1&y=<2>"},
      {"mail", "mailto:me@example.com"},
      {"rel", "/article/some-slug"},
      {"colon_path", "/a:b"},
      {"srcset", "/a.png 1x, javascript:x 2x"},
      {"css", "red; background: url(javascript:alert(1))"},
      {"css_expr", "expression(alert(1))"},
      {"color", "#ff0000"},
      {"ls", "a\u2028b\u2029c"},
      {"nl", "a\nb\r\t"},
      {"dollar", "${alert(1)}"},
      {"re", "a.b*"},
      {"empty", ""},
      {"n", 5},
      {"neg", -1},
      {"yes", true},
      {"list", List{"a", "<b>"}},
      {"map", Map{{"k", "</script>"}, {"n", 1}}},
      {"rec", Record{{"Title", "\"x\""}}},
      {"html", Value::SafeHtml("<b>bold</b>")},
  };
}

using tmpl::testing::Case;
using tmpl::testing::Outcome;

// Makes a new TemplateSet per call, so a {{define}} in one case is unknown to the next.
Outcome RunTemplate(std::string_view text) {
  TemplateSet set;
  return tmpl::testing::RunIn(set, text, Hostile());
}

void ExpectOutputs(const std::vector<Case>& cases) {
  tmpl::testing::ExpectOutputs(cases, RunTemplate);
}
// The expected string may be just a part of the message: some cases give it from the file name on,
// others only the reason.
void ExpectLoadErrors(const std::vector<Case>& cases) {
  tmpl::testing::ExpectErrors(cases, RunTemplate);
}

// Markup made with SafeHtml is written as it is in element text only. Inside title and textarea it
// is escaped like any string, since markup is plain text there, which is also why the b tag in the
// last title does not open an element. The lower-case end tag closes the upper-case TEXTAREA,
// after which the same value comes out raw again.
TEST(EscapingTest, ElementTextAndRcdata) {
  ExpectOutputs({
      {"{{.q}}", "&#34;&#39;&lt;&gt;&amp;"},
      {"<p>{{.tag}}</p>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
      {"{{.cmt}}", "&lt;!-- x --&gt;"},
      {"{{.html}}", "<b>bold</b>"},
      {"{{.rec}}", "{&#34;x&#34;}"},
      {"<title>{{.html}} {{.tag}}</title>",
       "<title>&lt;b&gt;bold&lt;/b&gt; &lt;script&gt;alert(1)&lt;/script&gt;</title>"},
      {"<TEXTAREA name=x>{{.end}}</textarea>{{.html}}",
       "<TEXTAREA "
       "name=x>&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;</textarea><b>bold</b>"},
      {"<title>a <b> {{.q}}</title>", "<title>a <b> &#34;&#39;&lt;&gt;&amp;</title>"},
  });
}

// Unquoted values need more than quoted ones: a blank would end the value, so "a b?x=1" becomes
// a&#32;b?x&#61;1. An empty unquoted value is replaced by ZgotmplZ, because otherwise the
// following id=a would be read as the value of title. Line breaks and tabs may stay inside quotes.
TEST(EscapingTest, AttributeValues) {
  ExpectOutputs({
      {"<p title=\"{{.q}}\">", "<p title=\"&#34;&#39;&lt;&gt;&amp;\">"},
      {"<p title='{{.q}}'>", "<p title='&#34;&#39;&lt;&gt;&amp;'>"},
      {"<p title=\"{{.html}}\">", "<p title=\"&lt;b&gt;bold&lt;/b&gt;\">"},
      {"<p title={{.http}}>", "<p title=http://example.com/a&#32;b?x&#61;1&amp;y&#61;&lt;2&gt;>"},
      {"<p title=x{{.q}}>", "<p title=x&#34;&#39;&lt;&gt;&amp;>"},
      {"<p title={{.empty}} id=a>", "<p title=ZgotmplZ id=a>"},
      {"<p title = \"{{.n}}\" data-x={{.yes}}>", "<p title = \"5\" data-x=true>"},
      {"<input value=\"{{.nl}}\">", "<input value=\"a\nb\r\t\">"},
  });
}

// The steps depend on the part of the URL. At its start the scheme is checked, and a refused value
// becomes #ZgotmplZ. After /article/ no scheme can begin, so javascript:alert(1) keeps its colon
// and only the parentheses turn into %28 and %29. In a query a value must not add parameters, so &
// becomes %26 and / becomes %2F, while in a whole URL both stay.
TEST(EscapingTest, Urls) {
  // A colon behind a slash, as in /a:b, starts no scheme. In srcset each candidate between commas
  // is checked on its own: the first keeps its 1x, while the refused second one is replaced
  // together with its 2x.
  ExpectOutputs({
      {"<a href=\"{{.jsurl}}\">", "<a href=\"#ZgotmplZ\">"},
      {"<a href=\"{{.jsurl_mixed}}\">", "<a href=\"#ZgotmplZ\">"},
      {"<a href=\"{{.jsurl_blank}}\">", "<a href=\"#ZgotmplZ\">"},
      {"<a href=\"{{.jsurl_tab}}\">", "<a href=\"#ZgotmplZ\">"},
      {"<a href=\"{{.dataurl}}\">", "<a href=\"#ZgotmplZ\">"},
      {"<a href={{.jsurl}}>", "<a href=#ZgotmplZ>"},
      {"<a HREF='{{.jsurl}}'>", "<a HREF='#ZgotmplZ'>"},
      {"<a href=\"{{.http}}\">", "<a href=\"http://example.com/a%20b?x=1&amp;y=%3C2%3E\">"},
      {"<a href=\"{{.mail}}\">", "<a href=\"mailto:me@example.com\">"},
      {"<a href=\"{{.rel}}\">", "<a href=\"/article/some-slug\">"},
      {"<a href=\"{{.colon_path}}\">", "<a href=\"/a:b\">"},
      {"<a href=\"/article/{{.jsurl}}\">", "<a href=\"/article/javascript:alert%281%29\">"},
      {"<a href=\"{{.empty}}{{.jsurl}}\">", "<a href=\"#ZgotmplZ\">"},
      {"<a href=\"/search?q={{.q}}&amp;r={{.http}}\">",
       "<a "
       "href=\"/"
       "search?q=%22%27%3C%3E%26&amp;r=http%3A%2F%2Fexample.com%2Fa%20b%3Fx%3D1%26y%3D%3C2%3E\">"},
      {"<a href=\"/x#{{.q}}\">", "<a href=\"/x#%22%27%3C%3E%26\">"},
      {"<img src=\"{{.jsurl}}\" alt=\"{{.q}}\">",
       "<img src=\"#ZgotmplZ\" alt=\"&#34;&#39;&lt;&gt;&amp;\">"},
      {"<form action=\"{{.jsurl}}\"><button formaction=\"{{.dataurl}}\">",
       "<form action=\"#ZgotmplZ\"><button formaction=\"#ZgotmplZ\">"},
      {"<video poster=\"{{.jsurl}}\"></video><blockquote cite=\"{{.jsurl}}\"></blockquote>",
       "<video poster=\"#ZgotmplZ\"></video><blockquote cite=\"#ZgotmplZ\"></blockquote>"},
      {"<object data=\"{{.jsurl}}\"></object><a data-href=\"{{.jsurl}}\"></a>",
       "<object data=\"#ZgotmplZ\"></object><a data-href=\"#ZgotmplZ\"></a>"},
      {"<img srcset=\"{{.srcset}}\">", "<img srcset=\"/a.png 1x, #ZgotmplZ\">"},
      {"<img srcset=\"{{.jsurl}} 1x, {{.rel}} 2x\">",
       "<img srcset=\"#ZgotmplZ 1x, /article/some-slug 2x\">"},
      {"<a href=\"/static/app.css?v={{.n}}\">", "<a href=\"/static/app.css?v=5\">"},
  });
}

// Outside quotes a value becomes a complete JavaScript literal, with strings bringing their own
// quotes. Numbers, booleans and null get a blank on both sides, so 1-{{.neg}} gives "1- -1" and
// not "1--1", which would read as a decrement. An empty value in a regular expression becomes
// (?:), since two slashes in a row would start a comment. Values in comments are dropped, but the
// line break that ends the comment stays.
TEST(EscapingTest, Scripts) {
  // In event handler attributes two layers apply in order: first JavaScript escaping, then
  // attribute escaping, which turns the quotes of the literal into &#34;. A &#39; in the template
  // text counts as the quote it stands for, so the value behind it is escaped as the inside of a
  // string and gets no quotes.
  ExpectOutputs({
      {"<script>var x = {{.q}};</script>",
       "<script>var x = \"\\u0022\\u0027\\u003c\\u003e\\u0026\";</script>"},
      {"<script>var x = {{.end}};</script>",
       "<script>var x = "
       "\"\\u003c\\/script\\u003e\\u003cscript\\u003ealert(1)\\u003c\\/script\\u003e\";</script>"},
      {"<script>var x = {{.cmt}};</script>",
       "<script>var x = \"\\u003c!-- x --\\u003e\";</script>"},
      {"<script>var n = {{.n}}, b = {{.yes}}, u = {{.missing}};</script>",
       "<script>var n =  5 , b =  true , u =  null ;</script>"},
      {"<script>var n = 1-{{.neg}};</script>", "<script>var n = 1- -1 ;</script>"},
      {"<script>var l = {{.list}}, m = {{.map}}, r = {{.rec}};</script>",
       "<script>var l = [\"a\",\"\\u003cb\\u003e\"], m = "
       "{\"k\":\"\\u003c\\/script\\u003e\",\"n\":1}, r = "
       "{\"Title\":\"\\u0022x\\u0022\"};</script>"},
      {"<script>var s = {{.ls}} + {{.nl}};</script>",
       "<script>var s = \"a\\u2028b\\u2029c\" + \"a\\nb\\r\\t\";</script>"},
      {"<script>var s = {{.html}};</script>",
       "<script>var s = \"\\u003cb\\u003ebold\\u003c\\/b\\u003e\";</script>"},
      {"<script>var s = \"{{.q}}\", t = '{{.q}}';</script>",
       "<script>var s = \"\\u0022\\u0027\\u003c\\u003e\\u0026\", t = "
       "'\\u0022\\u0027\\u003c\\u003e\\u0026';</script>"},
      {"<script>var s = \"{{.dollar}}\";</script>",
       "<script>var s = \"\\u0024{alert(1)}\";</script>"},
      {"<script>var r = /{{.re}}/, e = /{{.empty}}/;</script>",
       "<script>var r = /a\\.b\\*/, e = /(?:)/;</script>"},
      {"<script>var a = x / {{.n}} / 2;</script>", "<script>var a = x /  5  / 2;</script>"},
      {"<script>// {{.tag}}\nvar a = {{.n}};</script>", "<script>// \nvar a =  5 ;</script>"},
      {"<script>/* {{.tag}} */ var a;</script>", "<script>/*  */ var a;</script>"},
      {"<script type=\"module\">f({{.q}})</script>{{.q}}",
       "<script "
       "type=\"module\">f(\"\\u0022\\u0027\\u003c\\u003e\\u0026\")</"
       "script>&#34;&#39;&lt;&gt;&amp;"},
      {"<button onclick=\"f({{.q}})\">",
       "<button onclick=\"f(&#34;\\u0022\\u0027\\u003c\\u003e\\u0026&#34;)\">"},
      {"<button onclick=\"f('{{.q}}')\">",
       "<button onclick=\"f('\\u0022\\u0027\\u003c\\u003e\\u0026')\">"},
      {"<button onclick=\"f(&#39;{{.q}}&#39;)\">",
       "<button onclick=\"f(&#39;\\u0022\\u0027\\u003c\\u003e\\u0026&#39;)\">"},
      {"<body onload={{.q}}>", "<body onload=&#34;\\u0022\\u0027\\u003c\\u003e\\u0026&#34;>"},
  });
}

// Outside quotes a CSS value is either let through, like #ff0000 or 5, or replaced as a whole by
// ZgotmplZ. Inside quotes, characters become hex escapes with a blank behind them, which keeps a
// following digit from being read as part of the code. In a quoted url() the replacement is
// escaped in turn, so its # shows up as \23 and a blank.
TEST(EscapingTest, Styles) {
  ExpectOutputs({
      {"<p style=\"color: {{.css}}\">", "<p style=\"color: ZgotmplZ\">"},
      {"<p style=\"color: {{.color}}; width: {{.n}}px\">",
       "<p style=\"color: #ff0000; width: 5px\">"},
      {"<p style=\"x: {{.css_expr}}\">", "<p style=\"x: ZgotmplZ\">"},
      {"<style>p { color: {{.css}} } a { color: {{.color}} }</style>",
       "<style>p { color: ZgotmplZ } a { color: #ff0000 }</style>"},
      {"<style>p::after { content: \"{{.q}}\" }</style>",
       "<style>p::after { content: \"\\22 \\27 \\3c \\3e \\26 \" }</style>"},
      {"<p style=\"background: url({{.jsurl}})\">", "<p style=\"background: url(#ZgotmplZ)\">"},
      {"<style>a { background: url('{{.jsurl}}') } b { background: url({{.rel}}) }</style>",
       "<style>a { background: url('\\23 ZgotmplZ') } b { background: url(/article/some-slug) "
       "}</style>"},
      {"<style>a { background: url(\"/i/{{.q}}\") }</style>",
       "<style>a { background: url(\"/i/\\22 \\27 \\3c \\3e \\26 \") }</style>"},
      {"<style>/* {{.tag}} */ p {}</style>", "<style>/*  */ p {}</style>"},
  });
}

// An HTML comment vanishes together with the values in it, even when actions split it over several
// text nodes, because the context carries the open comment across them. The two short forms in the
// second case are complete comments, so y and z are still written. Inside an attribute value the
// same characters are ordinary text, and the 5 appears.
TEST(EscapingTest, CommentsAreDropped) {
  ExpectOutputs({
      {"a<!-- {{.tag}} -->b", "ab"},
      {"<!-- one -->x<!---->y<!-->z", "xyz"},
      {"a<!--{{if .n}} {{.q}} {{end}}-->b", "ab"},
      {"<p title=\"<!-- {{.n}} -->\">", "<p title=\"<!-- 5 -->\">"},
  });
}

TEST(EscapingTest, ExplicitEscapersAreNotDoubled) {
  ExpectOutputs({
      {"{{.tag | html}}", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"<p title=\"{{.q | html}}\">", "<p title=\"&#34;&#39;&lt;&gt;&amp;\">"},
      {"<a href=\"/s?q={{.q | urlquery}}\">", "<a href=\"/s?q=%22%27%3C%3E%26\">"},
      {"<a href=\"{{.jsurl | urlquery}}\">", "<a href=\"javascript%3Aalert%281%29\">"},
      {"<script>var s = \"{{.q | js}}\";</script>",
       "<script>var s = \"\\u0022\\u0027\\u003c\\u003e\\u0026\";</script>"},
      // Where the explicit escaper is not the context's, both apply.
      {"<script>var s = {{.q | html}};</script>",
       "<script>var s = \"\\u0026#34;\\u0026#39;\\u0026lt;\\u0026gt;\\u0026amp;\";</script>"},
  });
}

// Sides of a branch need not end alike, only in contexts that can be joined: after "selected" and
// before any attribute name is such a pair. With /a or /b both sides end in the URL path, so the ?
// behind them puts .q in the query whichever side runs.
TEST(EscapingTest, BranchesThatKeepTheirContextLoad) {
  // Template "u" is defined once but derived twice, for the href value and for element text, and
  // each call uses its own copy. Template "open" ends inside a tag; the text after the call closes
  // it, so the {{if}} as a whole ends in element text again.
  ExpectOutputs({
      {"<option {{if .n}}selected{{end}}>", "<option selected>"},
      {"<input {{if .n}}checked {{end}}name=\"a\">", "<input checked name=\"a\">"},
      {"<a {{if .n}}class=\"x\"{{end}} href=\"{{.jsurl}}\">", "<a class=\"x\" href=\"#ZgotmplZ\">"},
      {"<a href=\"{{if .n}}/a{{else}}/b{{end}}?q={{.q}}\">", "<a href=\"/a?q=%22%27%3C%3E%26\">"},
      {"<p class={{if .n}}\"a\"{{else}}\"b\"{{end}}>", "<p class=\"a\">"},
      {"{{range .list}}<li title=\"{{.}}\">{{.}}</li>{{end}}",
       "<li title=\"a\">a</li><li title=\"&lt;b&gt;\">&lt;b&gt;</li>"},
      {"<script>{{range .list}}f({{.}});{{end}}</script>",
       "<script>f(\"a\");f(\"\\u003cb\\u003e\");</script>"},
      {"{{define \"u\"}}{{.}}{{end}}<a href=\"{{template \"u\" .jsurl}}\">{{template \"u\" .q}}",
       "<a href=\"#ZgotmplZ\">&#34;&#39;&lt;&gt;&amp;"},
      {"{{define \"attr\"}}title=\"{{.}}\"{{end}}<p {{template \"attr\" .q}}>",
       "<p title=\"&#34;&#39;&lt;&gt;&amp;\">"},
      {"{{define \"open\"}}<input checked{{end}}{{if .n}}{{template \"open\"}}>{{end}}",
       "<input checked>"},
  });
}

// The check covers paths that the data does not take: .n is 5, yet the branch without it still
// counts. In the href with /a? inside {{if}}, .q is in the query on one path and at the start of
// the URL on the other, and no one list of steps fits both. In the same way the slash after "var a
// = 1" divides on one path and may open a regular expression on the other.
TEST(EscapingTest, ValuesThatCannotBeEscapedFailTheLoad) {
  ExpectLoadErrors({
      {"<{{.tag}}>", "t.html:1: template \"t\": {{.tag}}: a value cannot stand in a tag name"},
      {"</{{.tag}}>", "a value cannot stand in a tag name"},
      {"<p {{.q}}>", "a value cannot stand in an attribute name"},
      {"<p title{{.q}}>", "a value cannot stand in an attribute name"},
      {"<p title {{.q}}>", "a value cannot stand in an attribute name"},
      {"<script>var s = `{{.q}}`;</script>", "inside a JavaScript template literal"},
      {"<script>var s = `${a}`; var t = {{.q}};</script>",
       "after an interpolation of a template literal"},
      {"<script>var r = /[{{.q}}]/;</script>", "character class of a regular expression"},
      {"<script><!-- {{.q}} --></script>", "\"<!--\" inside <script> is not supported"},
      {"<a {{if .n}}on{{end}}click=\"{{.q}}\">", "an action cuts an attribute name short"},
      {"<a {{if .n}}href{{end}}=\"{{.jsurl}}\">", "an action cuts an attribute name short"},
      {"<a {{if .n}}href {{end}}=\"{{.jsurl}}\">", "an attribute's value follows an action"},
      {"<scr{{if .n}}ipt{{end}}>", "a tag or attribute name is split by an action"},
      {"<a href=\"{{if .n}}/a?{{end}}{{.q}}\">", "unknown which part of the URL"},
      {"<script>{{if .n}}var a = 1{{end}} / 2</script>",
       "could start a division or a regular expression"},
      {"<script>x = 1</scr{{.q}}", "end tag </script> is split by an action"},
      {"<script>var s = \"a\\{{if .n}}{{end}}\" + {{.q}};</script>",
       "an escape sequence is split by an action"},
      {"<style>p { content: 'a\\{{.q}}' }</style>", "an escape sequence is split by an action"},
      {"<button onclick=\"f(&quo{{if .n}}{{end}}t;{{.q}})\">",
       "a character reference is split by an action"},
  });
}

// The line reported is that of the branching action, not of the text that opened the attribute:
// one line break before {{if}} gives t.html:2, two before {{range}} give t.html:3. An error about
// the end of a whole template has no line.
TEST(EscapingTest, BranchesEndingInDifferentContextsFailTheLoadNamingTemplateAndLine) {
  // In the {{break}} case the {{if}} itself passes, as its first side is terminated, and so does
  // the body; the join after the loop then meets the attribute value recorded at the break.
  // Template "r" fails because its self-call was taken to end in element text, while the title
  // behind it leaves an attribute open.
  ExpectLoadErrors({
      {"a\n{{if .n}}<a href=\"{{end}}\">",
       "t.html:2: template \"t\": {{if}} branches end in different contexts: a URL attribute value "
       "and "
       "element text"},
      {"{{with .n}}<p title='{{else}}<p>{{end}}",
       "t.html:1: template \"t\": {{with}} branches end in different contexts"},
      {"\n\n{{range .list}}<p title=\"{{end}}",
       "t.html:3: template \"t\": {{range}} body does not end in the context it starts in"},
      {"{{range .list}}{{else}}<b title=\"{{end}}",
       "t.html:1: template \"t\": {{range}} and its {{else}}"},
      {"{{range .list}}{{if .}}<p title=\"{{break}}{{end}}{{end}}",
       "{{break}} branches end in different contexts"},
      {"<p title=\"x", "t.html: template \"t\" ends in an attribute value, not in element text"},
      {"{{define \"r\"}}{{if .}}{{template \"r\" 0}}{{end}}<b title=\"{{end}}",
       "template \"r\": it calls itself and ends in an attribute value, not in element text where "
       "it "
       "starts"},
  });
}

}  // namespace
}  // namespace tmpl

namespace tmpl {
namespace {

// A {{define}} may hold an unbalanced piece of markup as long as its callers complete it.
TEST(EscapingTest, APieceOfMarkupFailsOnlyWhenExecutedOnItsOwn) {
  TemplateSet set;
  ASSERT_TRUE(set.Parse("t", "t.html",
                        "{{define \"open\"}}<a href=\"{{end}}{{template \"open\"}}{{.jsurl}}\">"));
  // Must succeed although "open" alone ends inside an attribute, because that error is kept in its
  // entry until someone executes it.
  ASSERT_TRUE(set.Compile());
  std::string out;
  ASSERT_TRUE(set.Execute(*set.Lookup("t"), Hostile(), out));
  // The context flows out of the called template: .jsurl is filtered as a URL although the href
  // was opened in "open".
  EXPECT_EQ(out, "<a href=\"#ZgotmplZ\">");
  // Lookup still finds the failed entry, so the error comes from Execute.
  auto alone = set.Execute(*set.Lookup("open"), Hostile(), out);
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().Text(),
            "t.html: template \"open\" ends in a URL attribute value, not in element text");
}

}  // namespace
}  // namespace tmpl
