/*
 * Checks values from construction to lookup: kinds and fallback accessors, key order in maps, view
 * data, and the conversion of application records into lists. The two overloads for the sample
 * record let the list tests cover both copying and moving conversions. The last tests cover how
 * texts are stored, that is, several in one shared block and the empty text without an owner.
 */
#include "tmpl/value.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace app {
struct Preview {
  std::string url;
  std::int64_t id;
};
// Copies the text and leaves p intact; ListOf picks this overload for lvalue containers and for
// views.
tmpl::Value ToTemplateValue(const Preview& p) { return tmpl::Record{{"URL", p.url}, {"ID", p.id}}; }
// Hands its text over: what the page records do with rows nobody needs afterwards.
tmpl::Value ToTemplateValue(Preview&& p) {
  return tmpl::Record{{"URL", std::move(p.url)}, {"ID", p.id}};
}
}  // namespace app

namespace tmpl {
namespace {

// A pointer must not quietly become a boolean.
static_assert(!std::is_constructible_v<Value, int*>);
static_assert(std::is_constructible_v<Value, const char*>);

TEST(ValueTest, KindsAndAccessors) {
  EXPECT_EQ(Value().kind(), Kind::kNothing);
  EXPECT_EQ(Value(true).kind(), Kind::kBool);
  // An unsigned literal goes through the integral constructor and is stored as a signed 64-bit
  // integer.
  EXPECT_EQ(Value(7u).kind(), Kind::kInt);
  EXPECT_EQ(Value("x").kind(), Kind::kText);
  EXPECT_EQ(Value::SafeHtml("<b>").kind(), Kind::kSafeHtml);
  EXPECT_EQ(Value::SafeHtml("<b>").AsText(), "<b>");
  // A wrong guess is an empty answer, not undefined behaviour.
  EXPECT_EQ(Value(5).AsText(), "");
  EXPECT_TRUE(Value("x").AsList().empty());
  // The lookup runs on the static empty record that AsRecord falls back to, so it finds no field.
  EXPECT_EQ(Value("x").AsRecord().Find("y"), nullptr);
}

TEST(ValueTest, MapsOrderIntegerKeysBeforeTextsAndFindEither) {
  Map m{{"b", 2}, {10, "ten"}, {"a", 1}, {-1, "minus"}};
  std::vector<std::string> keys;
  for (const auto& [key, value] : m) {
    keys.push_back(key.IsInt() ? std::to_string(key.AsInt()) : std::string(key.AsText()));
  }
  // Entered as b, 10, a, -1: integers come out first in numeric order, then the texts.
  EXPECT_EQ(keys, (std::vector<std::string>{"-1", "10", "a", "b"}));
  EXPECT_EQ(m.Find("a")->AsInt(), 1);
  EXPECT_EQ(m.Find(10)->AsText(), "ten");
  // The text "10" and the integer 10 are different keys, and neither lookup converts to the other.
  EXPECT_EQ(m.Find("10"), nullptr);
  EXPECT_EQ(m.Find(11), nullptr);
  m.Set("a", "replaced");
  EXPECT_EQ(m.Find("a")->AsText(), "replaced");
  EXPECT_EQ(m.size(), 4u);
}

TEST(ValueTest, ViewDataSetsGetsAndCompares) {
  ViewData data{{"title", "T"}};
  data.Set("count", 3).Set("title", "U");
  EXPECT_EQ(data.Get("title").AsText(), "U");
  EXPECT_EQ(data.Get("count").AsInt(), 3);
  EXPECT_TRUE(data.Get("absent").IsNothing());
  EXPECT_FALSE(data.Contains("absent"));
  // Entries are kept in key order, so the order in which they were set does not affect equality.
  EXPECT_EQ(data, (ViewData{{"count", 3}, {"title", "U"}}));
  EXPECT_NE(data, (ViewData{{"count", 3}, {"title", "T"}}));
}

TEST(ValueTest, ApplicationRecordsBecomeListsOfRecords) {
  std::vector<app::Preview> previews{{"a", 1}, {"b", 2}};
  Value list = ListOf(previews);
  ASSERT_EQ(list.AsList().size(), 2u);
  EXPECT_EQ(list.AsList()[1].AsRecord().Find("URL")->AsText(), "b");
  EXPECT_EQ(list.AsList()[1].AsRecord().Find("ID")->AsInt(), 2);
  // Strings have no ToTemplateValue, so ValueOf takes its other branch and constructs the value
  // directly.
  EXPECT_EQ(ListOf(std::vector<std::string>{"x"}), Value(List{"x"}));
}

TEST(ValueTest, OnlyContainersHandedOverAreMovedFrom) {
  const Value want(List{Record{{"URL", "a"}, {"ID", 1}}, Record{{"URL", "b"}, {"ID", 2}}});
  std::vector<app::Preview> previews{{"a", 1}, {"b", 2}};
  // A view of someone's rows, or the rows themselves as an lvalue, leave the rows as they were.
  EXPECT_EQ(ListOf(std::span<app::Preview>(previews)), want);
  EXPECT_EQ(ListOf(previews), want);
  EXPECT_EQ(previews[0].url, "a");
  // This has to come last: it gives the rows' texts away, so the check of previews[0] above must
  // run before it.
  EXPECT_EQ(ListOf(std::move(previews)), want);
}

TEST(ValueTest, TextsSharingABlockAreOrdinaryTextsThatKeepTheirBytes) {
  Value kept;
  {
    auto texts = Value::Texts<3>({"a title long enough to live on the heap", "", "x"});
    // Equality compares bytes, not owners, so a text in a block equals one with its own
    // allocation.
    EXPECT_EQ(texts[0], Value("a title long enough to live on the heap"));
    EXPECT_EQ(texts[1], Value(""));
    EXPECT_EQ(texts[2].kind(), Kind::kText);
    kept = texts[0];
  }
  // The other values of the block are gone; the one kept still reads its bytes.
  EXPECT_EQ(kept.AsText(), "a title long enough to live on the heap");
}

TEST(ValueTest, EmptyTextIsAnOrdinaryText) {
  const Value empty{std::string()};
  EXPECT_EQ(empty.kind(), Kind::kText);
  EXPECT_EQ(empty, Value(""));
  EXPECT_NE(empty, Value());
  // The view must point at a real empty string; a default string_view would have a null data
  // pointer.
  EXPECT_NE(empty.AsText().data(), nullptr);
  EXPECT_TRUE(empty.AsText().empty());
  EXPECT_FALSE(empty.Truth());
  EXPECT_EQ(Value::SafeHtml("").kind(), Kind::kSafeHtml);
}

}  // namespace
}  // namespace tmpl
