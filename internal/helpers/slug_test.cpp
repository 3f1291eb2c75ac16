// Addresses made from titles, against the case table that the page script is tested with too, so
// that the address the form proposes is the one the server would make.
#include "internal/helpers/slug.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

nlohmann::json SharedCases() {
  const char* source = std::getenv("BLOG_SOURCE_DIR");
  EXPECT_NE(source, nullptr) << "BLOG_SOURCE_DIR names the source tree";
  std::ifstream file(std::filesystem::path(source ? source : ".") / "tests/data/slug_cases.json");
  EXPECT_TRUE(file) << "tests/data/slug_cases.json is missing";
  return nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
}

TEST(SlugFromTitle, MakesTheAddressesOfTheSharedTable) {
  const nlohmann::json table = SharedCases();
  ASSERT_TRUE(table.is_object() && table["cases"].is_array()) << "the table does not parse";
  ASSERT_FALSE(table["cases"].empty());
  for (const auto& entry : table["cases"]) {
    const std::string title = entry["title"];
    EXPECT_EQ(helpers::SlugFromTitle(title), entry["slug"].get<std::string>()) << title;
  }
}

// What JSON cannot carry: bytes that are no UTF-8 count as characters to drop; and the cut at
// the length limit, which counts characters (a spelling may be cut), never leaves a hyphen at the
// end.
TEST(SlugFromTitle, TreatsBrokenBytesAsSeparatorsAndCutsCleanly) {
  struct Case {
    std::string title;
    std::string slug;
  };
  const Case cases[] = {
      {"Да\xff\xfeнет", "da-net"},
      {"\xd0", ""},
      {"\xd0\xd0\xbf", "p"},
      {std::string(119, 'a') + "щ", std::string(119, 'a') + "s"},
      {std::string(119, 'a') + " b", std::string(119, 'a')},
  };
  for (const Case& c : cases) {
    const std::string slug = helpers::SlugFromTitle(c.title);
    EXPECT_EQ(slug, c.slug) << c.title;
    EXPECT_LE(slug.size(), helpers::kLongestMadeSlug);
  }
}

}  // namespace
