/*
 * Checks the template language from source text to output or error message. Most tests are tables
 * of a template and its expected result, and RunTemplate runs each case in a new set with the same
 * functions and sample data, so that no case affects another. The later tests build their own
 * sets, because they need several files, threads, limits or a look at a single step. Expected
 * outputs are what remains after HTML escaping, and many expected errors give only a part of the
 * message.
 */
#include "tmpl/template_set.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tmpl/testing/cases.h"

namespace tmpl {
namespace {

using namespace std::chrono_literals;

// 2023-03-05 14:07:09 at UTC+3.
timeutil::ZonedTime SampleTime() {
  timeutil::ZonedTime t = timeutil::MidnightUtc(2023, 3, 5);
  // The instant stays in UTC, 11:07:09, and the offset of 3 hours makes it 14:07:09 on the local
  // clock. Output that ignored the offset would show hour 11 and fail the tests.
  t.instant += 11h + 7min + 9s;
  t.offset = 3h;
  return t;
}

ViewData SampleData() {
  // The tables depend on these exact values: the truth tests need the zero and empty ones, and len
  // expects the 8 bytes of "html". The maps list their keys out of order while the tests expect
  // them sorted. The name "missing" must stay absent, since many cases use it as a value that does
  // not exist.
  return ViewData{
      {"text", "<b>Hi</b>"},
      {"n", 42},
      {"neg", -7},
      {"zero", 0},
      {"t", true},
      {"f", false},
      {"empty", ""},
      {"list", List{1, 2, 3}},
      {"names", List{"a", "b"}},
      {"nolist", List{}},
      {"nomap", Map{}},
      {"map", Map{{"b", 2}, {"a", 1}, {"c", 3}}},
      {"imap", Map{{3, "c"}, {1, "a"}, {2, "b"}}},
      {"rec", Record{{"Title", "T"}, {"URL", "u"}, {"Inner", Record{{"Name", "N"}}}}},
      {"recs", List{Record{{"Title", "A"}}, Record{{"Title", "B"}}}},
      {"time", SampleTime()},
      {"html", Value::SafeHtml("<i>x</i>")},
      {"tree", List{1, List{2, List{3}}}},
  };
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

using tmpl::testing::Case;
using tmpl::testing::Outcome;

// The functions cover what the tables need: one without arguments, one that fails, one that makes
// a new list during the rendering, and one that takes only texts, so that {{join 1 2}} can test
// the argument check.
Outcome RunTemplate(std::string_view text, const ViewData& data = SampleData()) {
  TemplateSet set;
  set.AddFunction("answer", MakeFunction([] { return 42; }));
  set.AddFunction("fail",
                  MakeFunction([]() -> errors::Result<Value> { return errors::Fail("boom"); }));
  set.AddFunction("pair", MakeFunction([](const Value& a, const Value& b) {
                    return Value(List{a, b});
                  }));
  set.AddFunction("join", MakeFunction([](std::string_view a, std::string_view b) {
                    return std::string(a) + std::string(b);
                  }));
  return tmpl::testing::RunIn(set, text, data);
}

void ExpectOutputs(const std::vector<Case>& cases) {
  // The lambda is needed because a default argument is not part of a function's type; passed
  // directly, RunTemplate would still want its data.
  tmpl::testing::ExpectOutputs(cases, [](std::string_view text) { return RunTemplate(text); });
}
void ExpectErrors(const std::vector<Case>& cases) {
  tmpl::testing::ExpectErrors(cases, [](std::string_view text) { return RunTemplate(text); });
}

TEST(LanguageTest, TextValuesAndFields) {
  // A key missing from a map reads as nothing, and so does a field of nothing, which is why
  // .missing.deeper.still prints empty. A field missing from a record is an error instead. Inside
  // {{with}}, $ still means the data the template was given. The time's fields are plain integers,
  // so the month is 3, while the whole time prints it as 03.
  ExpectOutputs({
      {"hello, world", "hello, world"},
      {"{{.n}} {{.neg}} {{.zero}}", "42 -7 0"},
      {"{{.t}} {{.f}}", "true false"},
      {"[{{.missing}}][{{.missing.deeper.still}}]", "[][]"},
      {"{{.rec.Title}} {{.rec.Inner.Name}}", "T N"},
      {"{{.map.b}} {{.map.zz}}", "2 "},
      {"{{$.n}}{{with .rec}}{{$.n}}{{.Title}}{{end}}", "4242T"},
      {"{{$r := .rec}}{{$r.Inner.Name}}", "N"},
      {"{{(index .recs 1).Title}}", "B"},
      {"{{.time}}", "2023-03-05 14:07:09"},
      {"{{.time.Year}}-{{.time.Month}}-{{.time.Day}} "
       "{{.time.Hour}}:{{.time.Minute}}:{{.time.Second}}",
       "2023-3-5 14:7:9"},
      {"{{(.time).Year}}", "2023"},
      {"{{.list}} {{.map}} {{.rec.Inner}} {{.imap}}",
       "[1 2 3] map[a:1 b:2 c:3] {N} map[1:a 2:b 3:c]"},
      {"{{.html}}", "<i>x</i>"},
  });
}

TEST(LanguageTest, LiteralsCommentsAndTrimming) {
  // A minus sign trims only when a blank follows it: {{-5}} is a number, but "a {{- 3}}" drops the
  // blank and gives "a3". Trimming takes newlines too. Leading zeros do not make a number octal.
  ExpectOutputs({
      {R"({{"a\"b\\c"}})", "a&#34;b\\c"},
      {"{{\"tab\\there\\nnext\"}}", "tab\there\nnext"},
      {"{{`raw \\n {{ }}`}}", "raw \\n {{ }}"},
      {"{{-5}} {{+5}} {{007}}", "-5 5 7"},
      {"{{true}} {{false}} [{{nil}}]", "true false []"},
      {"a  {{- .n -}}  \n b", "a42b"},
      {"a {{- 3}}", "a3"},
      {"{{3 -}} b", "3b"},
      {"a{{/* one\ntwo */}}b", "ab"},
      {"a \n{{- /* trimmed */ -}}\n b", "ab"},
      {"{{ .n }}{{\n.n\n}}", "4242"},
  });
}

TEST(LanguageTest, PipelinesAndFunctions) {
  // The piped value becomes the last argument, so "x" piped into printf "%s-%s" "y" gives "y-x". A
  // function's name used as an argument is called, as in {{print answer}}.
  ExpectOutputs({
      {"{{.n | printf \"%d!\"}}", "42!"},
      {"{{\"x\" | printf \"%s-%s\" \"y\"}}", "y-x"},
      {"{{.names | len | printf \"%d items\"}}", "2 items"},
      {"{{answer}} {{print answer}}", "42 42"},
      {"{{join \"a\" \"b\"}} {{\"b\" | join \"a\"}}", "ab ab"},
      {"{{join (join \"a\" \"b\") \"c\"}}", "abc"},
  });
}

TEST(LanguageTest, Conditions) {
  // In the first case .f and .zero are both false, so the chain goes on to .n, which is 42, and
  // prints c.
  ExpectOutputs({
      {"{{if .f}}a{{else if .zero}}b{{else if .n}}c{{else}}d{{end}}", "c"},
      {"{{if .f}}a{{else}}b{{end}}", "b"},
      {"{{with .missing}}x{{else}}none{{end}}", "none"},
      {"{{with .rec}}{{.Title}}{{end}}", "T"},
      {"{{with $x := .rec.Title}}{{$x}}{{.}}{{end}}", "TT"},
  });
  // The truth of every kind.
  for (std::string falsy : {".f", ".zero", ".missing", ".empty", ".nolist", ".nomap", "nil"}) {
    // The expectation sits in a loop, so the trace is what names the failing expression.
    SCOPED_TRACE(falsy);
    EXPECT_EQ(RunTemplate("{{if " + falsy + "}}T{{else}}F{{end}}").out, "F");
  }
  for (std::string truthy :
       {".t", ".n", ".neg", ".text", ".list", ".map", ".rec", ".time", ".html"}) {
    SCOPED_TRACE(truthy);
    EXPECT_EQ(RunTemplate("{{if " + truthy + "}}T{{else}}F{{end}}").out, "T");
  }
}

TEST(LanguageTest, Ranges) {
  // One variable takes the element, two take the index or key and the element. Maps run in the
  // order of their keys. In the last case {{break}} leaves only the inner range: it prints $i for
  // 1, stops at 2, and the outer range goes on with the title, giving "0A" and then "1B".
  ExpectOutputs({
      {"{{range .list}}{{.}},{{end}}", "1,2,3,"},
      {"{{range $e := .names}}{{$e}}{{end}}", "ab"},
      {"{{range $i, $e := .names}}{{$i}}{{$e}} {{end}}", "0a 1b "},
      {"{{range .nolist}}x{{else}}empty{{end}}", "empty"},
      {"{{range .missing}}x{{else}}empty{{end}}", "empty"},
      {"{{range .nomap}}x{{else}}empty{{end}}", "empty"},
      {"{{range $k, $v := .map}}{{$k}}={{$v}};{{end}}", "a=1;b=2;c=3;"},
      {"{{range $k, $v := .imap}}{{$k}}{{$v}}{{end}}", "1a2b3c"},
      {"{{range .map}}{{.}}{{end}}", "123"},
      {"{{range .list}}{{if eq . 2}}{{continue}}{{end}}{{.}}{{end}}", "13"},
      {"{{range .list}}{{if eq . 2}}{{break}}{{end}}{{.}}{{end}}", "1"},
      {"{{range .recs}}{{.Title}}{{range $.names}}{{.}}{{end}};{{end}}", "Aab;Bab;"},
      {"{{range $i, $r := .recs}}{{range $.list}}{{if eq . "
       "2}}{{break}}{{end}}{{$i}}{{end}}{{$r.Title}}{{end}}",
       "0A1B"},
  });
}

TEST(LanguageTest, Variables) {
  // With := a new variable hides the outer one until {{end}}, so the second case prints 2 and then
  // 1. With = the outer variable itself changes, so the third prints 2 after the {{end}}.
  ExpectOutputs({
      {"{{$x := 1}}{{$x}}{{$x = 2}}{{$x}}", "12"},
      {"{{$x := 1}}{{if true}}{{$x := 2}}{{$x}}{{end}}{{$x}}", "21"},
      {"{{$x := 1}}{{if true}}{{$x = 2}}{{end}}{{$x}}", "2"},
      {"{{$last := 0}}{{range .list}}{{$last = .}}{{end}}{{$last}}", "3"},
      {"{{$t := answer}}{{range .names}}{{$t}}{{end}}", "4242"},
      {"{{range .names}}{{$x := .}}{{$x}}{{end}}", "ab"},
  });
}

// Values that functions return live only as long as the action that made them; whatever keeps
// them longer (a variable, a range, a with) must keep its own copy.
TEST(LanguageTest, ValuesMadeDuringARenderingOutliveTheirAction) {
  // In the second case $l is overwritten while its list is being ranged over. The range must still
  // yield 1 and 2, and only then does $l print 0, hence "120". The third does the same to the dot
  // of a {{with}}: index 1 still gives 2, then $p gives 0.
  ExpectOutputs({
      {"{{$x := 0}}{{range pair \"a\" \"b\"}}{{$x = .}}{{end}}{{$x}}", "b"},
      {"{{$l := pair 1 2}}{{range $l}}{{$l = 0}}{{.}}{{end}}{{$l}}", "120"},
      {"{{with $p := pair 1 2}}{{$p = 0}}{{index . 1}}{{$p}}{{end}}", "20"},
      {"{{$r := 0}}{{with pair .rec .n}}{{$r = index . 0}}{{end}}{{$r.Inner.Name}}", "N"},
      {"{{$e := 0}}{{range $i, $v := pair (pair 1 2) 3}}{{$e = $v}}{{end}}{{$e}}", "3"},
      {"{{$k := 0}}{{range $key, $v := .map}}{{$k = $key}}{{end}}{{$k}}", "c"},
  });
}

TEST(LanguageTest, TemplatesDefinesAndBlocks) {
  // Inside a called template both dot and $ are its argument, or nothing when none is given. The
  // last case recurses through [1 [2 [3]]]: it prints the first element and calls itself on the
  // second until a list has length 1, giving "123".
  ExpectOutputs({
      {"{{define \"x\"}}[{{.}}]{{end}}{{template \"x\" .n}}{{template \"x\"}}", "[42][]"},
      {"{{define \"x\"}}{{$.Title}}{{end}}{{template \"x\" .rec}}", "T"},
      {"{{block \"b\" .n}}({{.}}){{end}}", "(42)"},
      {"{{block \"b\" .rec}}{{.Title}}{{end}}|{{template \"b\" .rec}}", "T|T"},
      // A definition may come after its use.
      {"{{template \"later\" .}}{{define \"later\"}}{{.n}}{{end}}", "42"},
      {"{{define \"r\"}}{{index . 0}}{{if gt (len .) 1}}{{template \"r\" (index . "
       "1)}}{{end}}{{end}}"
       "{{template \"r\" .tree}}",
       "123"},
  });
}

TEST(LanguageTest, BuiltIns) {
  // len counts bytes, so six Cyrillic letters of two bytes each give 12. {{and}} returns its first
  // false operand or else the last, {{or}} its first true one, and neither evaluates further: {{or
  // .t (fail)}} never calls fail. eq accepts several candidates and needs one match. For %q, the
  // text q" is first quoted as "q\"" and only then HTML-escaped.
  ExpectOutputs({
      {"{{eq .n 1 2 42}} {{eq .n 1}} {{eq .text \"<b>Hi</b>\"}} {{eq .missing nil}} {{eq .n nil}}",
       "true false true true false"},
      {"{{ne .n 42}} {{ne \"a\" \"b\"}}", "false true"},
      {"{{lt 1 2}} {{le 2 2}} {{gt \"b\" \"a\"}} {{ge 1 2}}", "true true true false"},
      {"{{and 1 0 2}} {{and 1 2}} {{or 0 \"\" \"x\"}} [{{or 0 .empty}}]", "0 2 x []"},
      {"{{and .f .missing.x.y}} {{or .t (fail)}}", "false true"},
      {"{{not .n}} {{not .zero}}", "false true"},
      {"{{len \"привет\"}} {{len .list}} {{len .map}} {{len .html}}", "12 3 3 8"},
      {"{{index .map \"b\"}} [{{index .map \"zz\"}}] {{index .imap 2}} {{index .list 0}}",
       "2 [] b 1"},
      {"{{index .recs 0}} [{{index .missing 3}}] {{index .list}}", "{A} [] [1 2 3]"},
      {"{{print 1 2 \"a\" \"b\" 3}}", "1 2ab3"},
      {R"({{printf "%v|%s|%d|%q|%%" .list .text .n "q\""}})",
       "[1 2 3]|&lt;b&gt;Hi&lt;/b&gt;|42|&#34;q\\&#34;&#34;|%"},
      {"{{html \"<a>\"}} {{urlquery \"a b&c\"}} {{js \"it's\"}}", "&lt;a&gt; a+b%26c it\\u0027s"},
  });
}

TEST(LanguageTest, ExecutionErrors) {
  ExpectErrors({
      {"a\n\n{{.rec.Missing}}",
       "t.html:3: template \"t\": executing {{.rec.Missing}}: the record has no field Missing"},
      {"{{.n.Field}}", "cannot read field Field of a value of kind integer"},
      {"{{.time.Week}}", "a time has no field Week"},
      {"{{len .n}}", "error calling len: len of a value of kind integer"},
      {"{{index .list 5}}", "index 5 out of range for a list of 3"},
      {"{{index .list \"a\"}}", "a list is indexed by an integer"},
      {"{{index .n 1}}", "cannot index a value of kind integer"},
      {"{{eq .n \"x\"}}", "incompatible kinds for comparison: integer and text"},
      {"{{eq .list .list}}", "cannot compare values of kind list"},
      {"{{lt true false}}", "cannot order values of kind boolean"},
      {"{{range .n}}{{end}}", "{{range}} cannot iterate over a value of kind integer"},
      {"{{fail}}", "error calling fail: boom"},
      {"{{join 1 2}}", "error calling join: argument 1: expected text, got integer"},
      {"{{join \"a\"}}", "error calling join: wrong number of arguments: want 2, got 1"},
      {"{{printf \"%d\" .text}}", "printf: %d needs an integer, got text"},
      {"{{printf \"%x\" 1}}", "unsupported verb %x"},
      {"{{printf \"%s %s\" 1}}", "no argument left for %s"},
      {"{{printf \"%s\" 1 2}}", "more than the format uses"},
      {"{{not}}", "error calling not: wrong number of arguments: want 1, got 0"},
      {"{{and}}", "want at least 1, got 0"},
      {"{{eq 1}}", "want at least 2, got 1"},
      {"{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\"}}",
       "exceeded the maximum depth"},
  });
}

TEST(LanguageTest, ParseErrorsNameFileLineAndWhatWasExpected) {
  ExpectErrors({
      {"{{.n", "t.html:1: unclosed action; expected \"}}\""},
      {"a\nb\n{{.n\n\n", "t.html:3: unclosed action"},
      {"line\n{{if .n}}x",
       "t.html:2: unexpected end of file in {{if}} started at line 2; expected {{end}}"},
      {"{{range .list}}", "expected {{end}}"},
      {"{{end}}", "t.html:1: unexpected {{end}} outside any action"},
      {"{{else}}", "unexpected {{else}}"},
      {"{{nofunc 1}}", "t.html:1: function \"nofunc\" not defined"},
      {"{{$x}}", "undefined variable \"$x\""},
      {"{{$x = 1}}", "undefined variable \"$x\""},
      {"{{if true}}{{$x := 1}}{{end}}{{$x}}", "undefined variable \"$x\""},
      {"{{break}}", "{{break}} outside {{range}}"},
      {"{{range .list}}{{else}}{{continue}}{{end}}", "{{continue}} outside {{range}}"},
      {"{{define \"d\"}}{{break}}{{end}}", "{{break}} outside {{range}}"},
      {"{{1 2}}", "cannot give arguments to 1, which is not a function"},
      {"{{.n 2}}", "cannot give arguments to .n"},
      {"{{.n | .n}}", "cannot pipe into .n, which is not a function"},
      {"{{0x10}}", "bad number syntax"},
      {"{{1.5}}", "bad number syntax"},
      {"{{99999999999999999999}}", "out of range"},
      {R"({{"\q"}})", "unknown escape sequence"},
      {"{{\"open}}", "unterminated quoted string"},
      {"{{/* x }}", "unclosed comment"},
      {"{{/* x */ .n}}", "comment ends before closing delimiter"},
      {"{{if}}{{end}}", "missing value in {{if}}"},
      {"{{}}", "missing value"},
      {"{{with .a}}{{else if .b}}{{end}}", "{{else if}} continues only an {{if}}"},
      {"{{if .a}}{{else}}{{else}}{{end}}", "unexpected {{else}} after {{else}}"},
      {"{{template .n}}", "expected the template's name in quotes"},
      {"{{range $i, $e, $f := .list}}{{end}}", "expected \":=\""},
      {"{{define \"a\"}}{{define \"b\"}}{{end}}{{end}}", "unexpected {{define}} inside"},
      {"{{\"a\".X}}", "only dot, variables and parenthesized values have fields"},
      {"{{answer.X}}", "a function's result needs parentheses"},
      {"{{% 1}}", "unexpected character \"%\" in action"},
      {"{{.n )}}", "unexpected \")\""},
      {"{{(.n}}", "expected \")\""},
      {Repeat("{{if 1}}", 150) + Repeat("{{end}}", 150), "nested too deeply"},
  });
}

// Data shared by the concurrent renderings below is read, never copied: the rendering of a
// cached page must not depend on which thread runs it.
TEST(LanguageTest, OneSetRendersFromManyThreads) {
  TemplateSet set;
  ASSERT_TRUE(set.Parse("t", "t.html", "{{range $i, $r := .recs}}{{$i}}{{$r.Title}}{{end}}{{.n}}"));
  ASSERT_TRUE(set.Compile());
  ViewData data = SampleData();
  std::vector<std::thread> threads;
  std::atomic<int> failures = 0;
  // The 8 threads make 4000 executions on one set and one data map without a lock; only the output
  // string belongs to each thread.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      std::string out;
      for (int round = 0; round < 500; ++round) {
        // Execute appends, so without this the second round would compare two outputs at once.
        out.clear();
        if (!set.Execute(*set.Lookup("t"), data, out) || out != "0A1B42") ++failures;
      }
    });
  }
  // The threads hold references to locals of this test, so they must end before it reads the count
  // or returns.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
}

TEST(LanguageTest, FailedExecutionLeavesTheOutputAsItWas) {
  TemplateSet set;
  // The text "partial " comes before the failing field, so the execution has output to take back
  // when it fails.
  ASSERT_TRUE(set.Parse("t", "t.html", "partial {{.rec.Missing}}"));
  ASSERT_TRUE(set.Compile());
  std::string out = "before|";
  EXPECT_FALSE(set.Execute(*set.Lookup("t"), SampleData(), out));
  EXPECT_EQ(out, "before|");
}

TEST(LanguageTest, LimitsStopRunawayTemplates) {
  TemplateSet set;
  // Three list elements call "a", which calls "b" twice, which calls "c" twice, which writes 10
  // bytes: 3 * 2 * 2 * 10 = 120 bytes without limits.
  ASSERT_TRUE(set.Parse("t", "t.html",
                        "{{define \"a\"}}{{template \"b\"}}{{template \"b\"}}{{end}}"
                        "{{define \"b\"}}{{template \"c\"}}{{template \"c\"}}{{end}}"
                        "{{define \"c\"}}xxxxxxxxxx{{end}}"
                        "{{range .list}}{{template \"a\"}}{{end}}"));
  ASSERT_TRUE(set.Compile());
  std::string out;
  ExecOptions small_output;
  small_output.limits.max_output = 50;
  auto s = set.Execute(*set.Lookup("t"), SampleData(), out, small_output);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().Text().find("the output exceeds 50 bytes"), std::string::npos);
  ExecOptions few_steps;
  few_steps.limits.max_steps = 10;
  s = set.Execute(*set.Lookup("t"), SampleData(), out, few_steps);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().Text().find("exceeded the maximum of 10 steps"), std::string::npos);
  // out was never cleared, so exactly 120 bytes also shows that the two stopped executions left
  // nothing behind.
  EXPECT_TRUE(set.Execute(*set.Lookup("t"), SampleData(), out));
  EXPECT_EQ(out.size(), 120u);
}

TEST(LanguageTest, LaterDefinitionsReplaceEarlierOnesUnlessBlank) {
  TemplateSet set;
  ASSERT_TRUE(set.Parse("a", "a.html", "{{define \"x\"}}first{{end}}"));
  ASSERT_TRUE(set.Parse("b", "b.html", "{{define \"x\"}}second{{end}}"));
  // Here "x" holds only blanks and a definition exists, so "second" stays; a replacement would
  // print two blanks.
  ASSERT_TRUE(set.Parse("c", "c.html", "{{define \"x\"}}  {{end}}{{template \"x\"}}"));
  ASSERT_TRUE(set.Compile());
  std::string out;
  ASSERT_TRUE(set.Execute(*set.Lookup("c"), Value(), out));
  EXPECT_EQ(out, "second");
}

TEST(LanguageTest, CallingAMissingTemplateFailsItsCaller) {
  TemplateSet set;
  // Parsing succeeds because a later file could still define the name; only Compile can tell that
  // it is missing.
  ASSERT_TRUE(set.Parse("t", "t.html", "a\n{{template \"nowhere\"}}"));
  auto s = set.Compile();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "t.html:2: template \"t\": no such template \"nowhere\"");
  std::string out;
  // A template that failed is still found by Lookup, and executing it returns the error that
  // Compile stored.
  EXPECT_EQ(set.Execute(*set.Lookup("t"), Value(), out).error().Text(), s.error().Text());
}

}  // namespace
}  // namespace tmpl
