#include "internal/services/handler/search_marks.h"

#include <gtest/gtest.h>

#include <string>

#include "http/testing/cost_growth.h"
#include "internal/models/search.h"

namespace {

using handler::MarkedText;
using handler::MarkedToHtml;

const std::string S(models::kMatchStart);
const std::string E(models::kMatchEnd);

TEST(MarkedToHtml, EscapesEverythingButTheMarksAndKeepsThemPaired) {
  struct Case {
    std::string marked;
    MarkedText kind;
    std::string html;
  } cases[] = {
      {"без совпадений", MarkedText::kPlain, "без совпадений"},
      {S + "Серверы" + E + " и " + S + "клиенты" + E, MarkedText::kPlain,
       "<mark>Серверы</mark> и <mark>клиенты</mark>"},
      {S + "<script>alert(1)</script>" + E, MarkedText::kPlain,
       "<mark>&lt;script&gt;alert(1)&lt;/script&gt;</mark>"},
      {"R&D \"кавычки\" 'апостроф'", MarkedText::kPlain,
       "R&amp;D &#34;кавычки&#34; &#39;апостроф&#39;"},
      {"&amp; as typed", MarkedText::kPlain, "&amp;amp; as typed"},
      // HTML text: entities stand for characters, which are escaped again where they must be.
      {"&lt;b&gt; &amp; &quot;", MarkedText::kHtmlText, "&lt;b&gt; &amp; &#34;"},
      {"&laquo;Ёлка&raquo;&nbsp;&mdash; &#1040;&#x411;", MarkedText::kHtmlText, "«Ёлка»\u00A0— АБ"},
      {"&unknown; &#0; &#xD800; &#x110000; &#12x; & ;&", MarkedText::kHtmlText,
       "&amp;unknown; &amp;#0; &amp;#xD800; &amp;#x110000; &amp;#12x; &amp; ;&amp;"},
      {"&#60;script&#62;", MarkedText::kHtmlText, "&lt;script&gt;"},
      {S + "&lt;" + E, MarkedText::kHtmlText, "<mark>&lt;</mark>"},
      // Stray marks from an article's own text.
      {S + S + "дважды" + E + E, MarkedText::kPlain, "<mark>дважды</mark>"},
      {E + "без начала", MarkedText::kPlain, "без начала"},
      {S + "до конца", MarkedText::kPlain, "<mark>до конца</mark>"},
      {"\xEE\x80", MarkedText::kPlain, "\xEE\x80"},
      {"\xEE\x80\x82" + S + "x" + E, MarkedText::kPlain, "\xEE\x80\x82<mark>x</mark>"},
      {"", MarkedText::kHtmlText, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marked);
    EXPECT_EQ(MarkedToHtml(c.marked, c.kind), c.html);
  }
}

// A text made only of marks, or of ampersands, costs time linear in its length:
// sixteen times the text takes about as long per byte as once; a quadratic pass would take
// sixteen times as long per byte.
TEST(MarkedToHtml, CostGrowsLinearly) {
  for (const std::string& unit : {S, E, std::string("&#"), S + "&amp;" + E, std::string("&")}) {
    const double growth = http::testing::PerByteGrowth(
        {"", unit, ""}, 20000, 16,
        [](std::string_view text) { (void)MarkedToHtml(text, MarkedText::kHtmlText); });
    EXPECT_LT(growth, 4.0) << unit;
  }
}

}  // namespace
