#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tmpl/template_set.h"

// Test support: tables of one-template cases, each run through parse, escaping and execution.
namespace tmpl::testing {

// What running one template gave: its output, or the text of the first error.
struct Outcome {
  std::string out;
  std::string error;
};

// Parses text as the template "t" of set, compiles the set and executes "t" with data.
inline Outcome RunIn(TemplateSet& set, std::string_view text, const ViewData& data) {
  if (auto s = set.Parse("t", "t.html", text); !s) return {"", s.error().Text()};
  if (auto s = set.Compile(); !s) return {"", s.error().Text()};
  std::string out;
  if (auto s = set.Execute(*set.Lookup("t"), data, out); !s) return {"", s.error().Text()};
  return {out, ""};
}

struct Case {
  std::string text;
  std::string want;  // the exact output, or a part of the expected error
};

// Every case runs without an error and writes exactly what it wants.
template <class Run>
void ExpectOutputs(const std::vector<Case>& cases, Run run) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome o = run(c.text);
    EXPECT_EQ(o.error, "");
    EXPECT_EQ(o.out, c.want);
  }
}

// Every case fails, with an error that contains what it wants, and writes nothing.
template <class Run>
void ExpectErrors(const std::vector<Case>& cases, Run run) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Outcome o = run(c.text);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.error.find(c.want), std::string::npos) << "error: " << o.error;
  }
}

}  // namespace tmpl::testing
