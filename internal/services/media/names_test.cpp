/*
 * Pins the spelling of stored names with a table of good names and near misses, and the fallback
 * for an empty directory setting. Each row is put to all three questions about names, so a change
 * to one that the others do not follow shows up here.
 */
#include "internal/services/media/names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Exactly 32 lower-case hex digits, so dropping one with substr(1) leaves 31 and shifts the dash
// from its place.
const std::string kHash = "3f2a0b1c2d3e4f5061728394a5b6c7d8";

TEST(MediaNamesTest, OnlyTheNamesTheLibraryWritesAreStoredNames) {
  const struct {
    std::string name;
    bool stored;
    bool original;
  } cases[] = {
      {kHash + "-4032x3024.jpg", true, true},
      {kHash + "-480.webp", true, false},
      {kHash + "-1600.png", true, false},
      {kHash + "-12000x1.avif", true, true},
      {kHash + "-640x480.gif", true, true},
      {kHash + "-640x480.GIF", false, false},
      {kHash + "-640x480.svg", false, false},
      {kHash + "-640x480.jpeg", false, false},
      {kHash + "-640x480.jpg.tmp", false, false},
      {kHash + "-0480.webp", false, false},
      {kHash + "-480x.webp", false, false},
      {kHash + "-123456.webp", false, false},
      {kHash + "-.webp", false, false},
      {kHash + "-480", false, false},
      {kHash + ".webp", false, false},
      {"3F2A0B1C2D3E4F5061728394A5B6C7D8-480.webp", false, false},
      {kHash.substr(1) + "-480.webp", false, false},
      {"../" + kHash + "-480.webp", false, false},
      {kHash + "-480%2F.webp", false, false},
      {"..", false, false},
      {"", false, false},
      {".tmp-" + kHash + "-480.webp", false, false},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, as the expectations below are shared by all rows.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(media::IsStoredName(c.name), c.stored);
    EXPECT_EQ(media::IsOriginalName(c.name), c.original);
    EXPECT_EQ(media::HashOf(c.name).has_value(), c.stored);
    // Dereferenced only where a hash is expected; for the other rows HashOf gives nullopt.
    if (c.stored) {
      EXPECT_EQ(*media::HashOf(c.name), kHash);
    }
  }
}

TEST(MediaNamesTest, AnEmptySettingMeansTheDirectoryBelowTheWorkingDirectory) {
  EXPECT_EQ(media::DirectoryOf(""), std::filesystem::path("media"));
  EXPECT_EQ(media::DirectoryOf("/var/lib/blog/media"),
            std::filesystem::path("/var/lib/blog/media"));
}

}  // namespace
