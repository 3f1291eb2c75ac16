// Header values with parameters: what is kept, what is skipped, and the bound on parameters.
#include "http/media_type.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// The cases show where splitting stops: a ';' inside quotes stays in the value, and a name ends at
// its first '=', so "name=a=b" gives "a=b". With the unterminated quote, trailing blanks are
// trimmed before any parameter is read, then the value runs to the end and takes "; x=1" with it.
// The run of 10000 ';' yields nothing, since its last piece, "=x", has an empty name.
TEST(MediaType, ReadsTypeAndParameters) {
  const struct {
    std::string value;
    std::string type;
    Params params;
  } cases[] = {
      {"", "", {}},
      {"Text/HTML", "text/html", {}},
      {" multipart/form-data ; Boundary=XyZ ", "multipart/form-data", {{"boundary", "XyZ"}}},
      {"form-data; name=\"a;b\"; filename=\"c\\\"d\"",
       "form-data",
       {{"name", "a;b"}, {"filename", "c\"d"}}},
      {"form-data; name=\"quoted\"junk; x = 1 ", "form-data", {{"name", "quoted"}, {"x", "1"}}},
      {"form-data; name=\"unterminated; x=1  ", "form-data", {{"name", "unterminated; x=1"}}},
      {"form-data;;; novalue; =orphan; name=a=b", "form-data", {{"name", "a=b"}}},
      {"form-data" + std::string(10000, ';') + "=x", "form-data", {}},
      {"a; n=", "a", {{"n", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto parsed = http::ParseMediaType(c.value);
    ASSERT_TRUE(parsed) << parsed.error().Text();
    EXPECT_EQ(parsed->type, c.type);
    EXPECT_EQ(parsed->params, c.params);
  }
  // Both pairs stay in params; only the lookup prefers the earlier one.
  const auto parsed = http::ParseMediaType("form-data; Name=a; NAME=b");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Param("name"), "a");  // the first of a repeated name, any case
  EXPECT_FALSE(parsed->Param("filename"));
}

TEST(MediaType, RefusesMoreParametersThanTheBound) {
  std::string value = "form-data";
  // Repeated names count separately, because params is a list and not a map: p=0 to p=31 fill all
  // 32 places.
  for (std::size_t i = 0; i < http::kMaxMediaTypeParameters; ++i)
    value += "; p=" + std::to_string(i);
  // Skipped pieces are no parameters and do not count.
  value += "; ;;novalue; =orphan";
  const auto at_bound = http::ParseMediaType(value);
  ASSERT_TRUE(at_bound) << at_bound.error().Text();
  EXPECT_EQ(at_bound->params.size(), http::kMaxMediaTypeParameters);

  const auto over = http::ParseMediaType(value + "; one=more");
  ASSERT_FALSE(over);
  // The number is spelled out here, so changing the bound means changing this text too.
  EXPECT_EQ(over.error().Text(), "media type with more than 32 parameters");
}

}  // namespace
