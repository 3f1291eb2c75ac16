/*
 * Runs small configuration texts through dotenv::Parse and compares either the resulting entries
 * or the exact error text. Variables come from a table that each call supplies through
 * FakeEnvironment, so the process environment has no influence on the results. Accepted files are
 * flattened by ToPairs, which makes order and spelling of keys part of the comparison. Further
 * tests cover the limit on substituted bytes and the Values container without the parser.
 */
#include "dotenv/dotenv.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Environment = std::map<std::string, std::string>;

// The closure owns the table, so the lookup stays valid after the argument is gone. A missing name
// gives nullopt rather than an empty text: the parser falls back to earlier keys of the file only
// for nullopt.
dotenv::Lookup FakeEnvironment(Environment variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

// Pairs can be compared and printed by gtest as they are, whereas Entry defines no equality. Entry
// order is kept, so a key in the wrong place fails the comparison.
Pairs ToPairs(const dotenv::Values& values) {
  Pairs pairs;
  for (const dotenv::Entry& e : values.Entries()) pairs.emplace_back(e.key, e.value);
  return pairs;
}

// One accepted file. The expected pairs are in order of first appearance with the last spelling of
// each key: B=1, A=2, b=3 gives b=3 and then A=2, because the third line overwrites position 0.
struct ParseCase {
  const char* name;
  std::string text;
  Environment environment;
  Pairs expected;
};

// Where escapes are concerned, mind the two levels: "\\t" in an ordinary literal is a backslash
// and a t in the file, and double quotes drop that backslash, so line2\tx becomes line2tx. In "not
// a reference", ${BAD runs to the next closing brace; the name found there contains blanks, so the
// text stays literal.
TEST(DotenvTest, ParsesSettings) {
  const ParseCase cases[] = {
      {"plain", "A=1", {}, {{"A", "1"}}},
      {"byte-order mark skipped",
       "\xEF\xBB\xBF"
       "A=1\n",
       {},
       {{"A", "1"}}},
      {"LF, CRLF and CR line ends",
       "A=1\r\nB=2\rC=3\nD=4",
       {},
       {{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}}},
      {"lines and values trimmed", "  \tA  =   one two \t\n", {}, {{"A", "one two"}}},
      {"comments and blank lines", "# top\n\n   # indented\n\t\nA=1\n#B=2", {}, {{"A", "1"}}},
      {"only comments", "# a\n\n#b\n", {}, {}},
      {"export prefix", "export A=1\nexport\tB = 2", {}, {{"A", "1"}, {"B", "2"}}},
      {"a key spelled export",
       "export=1\nexport =2\nexports=3",
       {},
       {{"export", "2"}, {"exports", "3"}}},
      {"colon with white space", "A: 1\nB :\t2", {}, {{"A", "1"}, {"B", "2"}}},
      {"key characters", "a.b_C9=x", {}, {{"a.b_C9", "x"}}},
      {"empty values",
       "A=\nB=   # nothing\nC=''\nD=\"\"",
       {},
       {{"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}}},
      {"equals sign inside the value", "A=b=c", {}, {{"A", "b=c"}}},
      {"keys ignore case, later line wins, first place kept",
       "B=1\nA=2\nb=3",
       {},
       {{"b", "3"}, {"A", "2"}}},
      {"unquoted value ends at a comment", "A=a # b\nB=x#y", {}, {{"A", "a"}, {"B", "x"}}},
      {"single quotes literal",
       R"(A='a # b $HOME \n \$ "q"')",
       {{"HOME", "/h"}},
       {{"A", R"(a # b $HOME \n \$ "q")"}}},
      {"single quote inside single quotes", "A='it's'", {}, {{"A", "it's"}}},
      {"double-quote escapes",
       R"(A="x\ny\rz\"q\\w\t\$HOME")",
       {{"HOME", "/h"}},
       {{"A", "x\ny\rz\"q\\wt$HOME"}}},
      {"escaped backslash before the closing quote", R"(A="a\\")", {}, {{"A", "a\\"}}},
      {"double-quoted value keeps # and blanks", "A=\" a # b \"", {}, {{"A", " a # b "}}},
      {"comment after quoted values", "A=\"v\" # note\nB='w'# note", {}, {{"A", "v"}, {"B", "w"}}},
      {"multi-line double quotes",
       "A=\"line1\nline2\\tx\n  line3\"\nB=2",
       {},
       {{"A", "line1\nline2tx\n  line3"}, {"B", "2"}}},
      {"multi-line single quotes over CRLF",
       "A='x\r\n  y'\r\nB=2\r\n",
       {},
       {{"A", "x\n  y"}, {"B", "2"}}},
      {"multi-line value ending in a line feed", "A=\"x\n\"", {}, {{"A", "x\n"}}},
      {"expansion from the environment",
       "A=$HOME/x\nB=\"${HOME}y\"",
       {{"HOME", "/h"}},
       {{"A", "/h/x"}, {"B", "/hy"}}},
      {"expansion from earlier keys",
       "P=1\nQ=${P}2\nR=$Q$P",
       {},
       {{"P", "1"}, {"Q", "12"}, {"R", "121"}}},
      {"environment before the file, later keys unknown",
       "X=file\nY=$X\nZ=[$W]\nW=late",
       {{"X", "env"}},
       {{"X", "file"}, {"Y", "env"}, {"Z", "[]"}, {"W", "late"}}},
      {"earlier key found without regard to case",
       "db_host=h\nURL=$DB_HOST",
       {},
       {{"db_host", "h"}, {"URL", "h"}}},
      {"variable set to the empty text wins over the file",
       "E=file\nF=[$E]",
       {{"E", ""}},
       {{"E", "file"}, {"F", "[]"}}},
      {"not a reference",
       "A=$home ${} ${BAD $ ${a}",
       {{"home", "x"}, {"a", "y"}},
       {{"A", "$home ${} ${BAD $ ${a}"}}},
      {"backslash keeps the dollar sign",
       R"(A=\$HOME\${HOME}
B="\$HOME")",
       {{"HOME", "/h"}},
       {{"A", "$HOME${HOME}"}, {"B", "$HOME"}}},
      {"other backslashes kept without quotes", R"(A=c:\dir\n)", {}, {{"A", R"(c:\dir\n)"}}},
      {"substituted text is not scanned again",
       "A=$V",
       {{"V", "$W\\n"}, {"W", "w"}},
       {{"A", "$W\\n"}}},
      {"export of a key set before", "A=1\nexport A", {}, {{"A", "1"}}},
  };
  for (const ParseCase& c : cases) {
    // The cases share the same assertions, so only this name tells which one failed.
    SCOPED_TRACE(c.name);
    // The parser holds the lookup by reference; the temporary lives until the end of this full
    // expression, by which time Parse has returned.
    errors::Result<dotenv::Values> values = dotenv::Parse(c.text, FakeEnvironment(c.environment));
    // Reading *values needs a value, hence ASSERT; a failure here also ends the test before the
    // remaining cases.
    ASSERT_TRUE(values.has_value()) << values.error().Text();
    EXPECT_EQ(ToPairs(*values), c.expected);
  }
}

// Errors quote the trimmed line, but with its inner blanks, as in "export  b". For a multi-line
// value they quote what was read so far: in A='x, it's, end the second line has a quote followed
// by s, so parsing stops there and "end" is not part of the message. An escaped quote does not
// close a value, which is why the last case reports missing quotes.
TEST(DotenvTest, RejectsMalformedFiles) {
  const std::pair<std::string, std::string> cases[] = {
      {"just text", "line `just text` doesn't match format"},
      {"A=1\n  bad line  \nB=2", "line `bad line` doesn't match format"},
      {"=1", "line `=1` doesn't match format"},
      {"A-B=1", "line `A-B=1` doesn't match format"},
      {"A:1", "line `A:1` doesn't match format"},
      {"A:", "line `A:` doesn't match format"},
      {"export", "line `export` doesn't match format"},
      {"export A B", "line `export A B` doesn't match format"},
      {"A=\"a\" b", "line `A=\"a\" b` doesn't match format"},
      {"A='x\nit's\nend'", "line `A='x\nit's` doesn't match format"},
      {"export B", "line `export B` has an unset variable"},
      {"A=1\nexport  b", "line `export  b` has an unset variable"},
      {"A=\"abc\nB=2", "missing quotes"},
      {"A='abc", "missing quotes"},
      {"A=\"abc\\\"", "missing quotes"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    errors::Result<dotenv::Values> values = dotenv::Parse(text, FakeEnvironment({}));
    ASSERT_FALSE(values.has_value());
    EXPECT_EQ(values.error().Text(), error);
  }
}

// A file of a few hundred bytes whose lines each double a value would otherwise need gigabytes.
TEST(DotenvTest, RefusesReferencesThatExpandBeyondOneMebibyte) {
  // A starts with 16 bytes and each further line inserts twice its current length: 32, 64, 128 and
  // so on. After 15 such lines the total is 1048544, still within the limit; the first reference
  // of the sixteenth adds 524288 and is refused.
  std::string doubling = "A=0123456789abcdef\n";
  for (int i = 0; i < 40; ++i) doubling += "A=$A${A}\n";
  const auto refused = dotenv::Parse(doubling, FakeEnvironment({}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(),
            "line `A=$A${A}` expands to more than 1048576 bytes of variables");

  // A variable of the environment counts the same; just under the limit in all is fine.
  const std::string half(512 * 1024, 'x');
  // A and B together insert exactly 1048576 bytes, which still passes because only a larger total
  // is refused. C then takes A from the file and goes over, so the error must name the third line.
  const auto refused_env =
      dotenv::Parse("A=\"$BIG\"\nB=$BIG\nC=$A", FakeEnvironment({{"BIG", half}}));
  ASSERT_FALSE(refused_env.has_value());
  EXPECT_EQ(refused_env.error().Text(),
            "line `C=$A` expands to more than 1048576 bytes of variables");
  // Same total after B, but the file now has \$A, which yields a literal dollar sign and adds
  // nothing to the count.
  const auto accepted =
      dotenv::Parse("A=\"$BIG\"\nB=$BIG\nC=\\$A", FakeEnvironment({{"BIG", half}}));
  ASSERT_TRUE(accepted.has_value()) << accepted.error().Text();
  EXPECT_EQ(*accepted->Find("B"), half);
  EXPECT_EQ(*accepted->Find("C"), "$A");
}

// The second Set must replace the first entry rather than add one, since both spellings share one
// lower-case index key.
TEST(DotenvTest, ValuesFindKeysInAnyCase) {
  dotenv::Values values;
  values.Set("Db_Host", "a");
  values.Set("DB_HOST", "b");
  ASSERT_NE(values.Find("db_host"), nullptr);
  EXPECT_EQ(*values.Find("db_host"), "b");
  // A prefix of a key must not match.
  EXPECT_EQ(values.Find("DB_HOS"), nullptr);
  EXPECT_EQ(values.Entries().size(), 1u);
}

}  // namespace
