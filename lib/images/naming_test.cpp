/*
 * Pins down the naming scheme through literal expected names. The Describe tests also exercise
 * Plan, since a parsed name yields its variant list from there: two compare whole lists, order
 * included, and one feeds malformed names. The last test checks ContentHash against known digests.
 * No test needs a file on disk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "images/images.h"
#include "images/naming.h"

namespace images {
namespace {

// Exactly kHashDigits characters, so the hyphen appended in the tests lands at the index where
// Describe expects it.
const std::string kHash = "3f2a00112233445566778899aabbcc9c";

// Flattens each variant into one string, keeping the order, so a single comparison covers name,
// size, type and position, and a failure prints readable text.
std::vector<std::string> Names(const Stored& stored) {
  std::vector<std::string> names;
  for (const auto& v : stored.variants) {
    names.push_back(v.name + " " + std::to_string(v.width) + "x" + std::to_string(v.height) + " " +
                    v.type);
  }
  return names;
}

TEST(DescribeTest, ListsTheVariantsNarrowerThanTheOriginalInItsTypeAndWebp) {
  auto stored = Describe(kHash + "-4032x3024.jpg");
  ASSERT_TRUE(stored);
  // The name is rebuilt from the parsed parts, so this checks that parsing and formatting are
  // exact inverses.
  EXPECT_EQ(stored->original, kHash + "-4032x3024.jpg");
  EXPECT_EQ(stored->width, 4032);
  EXPECT_EQ(stored->height, 3024);
  // At 4:3 the heights are exact, as in 652 * 3 / 4 = 489. 480 and 1600 belong to both width
  // tables and so appear twice, the original's format first; 4032 is in neither and comes from the
  // extra full-width WebP.
  EXPECT_EQ(Names(*stored), (std::vector<std::string>{
                                kHash + "-360.webp 360x270 image/webp",
                                kHash + "-480.jpg 480x360 image/jpeg",
                                kHash + "-480.webp 480x360 image/webp",
                                kHash + "-560.webp 560x420 image/webp",
                                kHash + "-652.webp 652x489 image/webp",
                                kHash + "-720.jpg 720x540 image/jpeg",
                                kHash + "-760.webp 760x570 image/webp",
                                kHash + "-860.webp 860x645 image/webp",
                                kHash + "-960.jpg 960x720 image/jpeg",
                                kHash + "-1000.webp 1000x750 image/webp",
                                kHash + "-1160.webp 1160x870 image/webp",
                                kHash + "-1340.webp 1340x1005 image/webp",
                                kHash + "-1600.jpg 1600x1200 image/jpeg",
                                kHash + "-1600.webp 1600x1200 image/webp",
                                kHash + "-4032.webp 4032x3024 image/webp",
                            }));
}

// The names a stored picture has on the disk: an upload of an earlier width set keeps its files
// (the fallback widths are those of every upload so far), and pages are built from this list.
TEST(DescribeTest, VariantsFollowTheFormatAndNeverReachTheOriginalsWidth) {
  struct Case {
    std::string name;
    std::vector<std::string> variants;
  };
  // The sizes sit on the edges of the rules. 1000 and 480 equal a table width, which is then left
  // out as a scaled step; 481 is one above, so 480 stays. Rounding goes both ways: 333 * 0.56 =
  // 186.48 gives 186, while 760 * 1001 / 999 = 761.52 gives 762. A 1x1 picture is below every
  // table width and keeps only its full-width WebP.
  const Case cases[] = {
      // A WebP original serves as its own full-width WebP and has one file per width.
      {kHash + "-1000x333.webp",
       {kHash + "-360.webp 360x120 image/webp", kHash + "-480.webp 480x160 image/webp",
        kHash + "-560.webp 560x186 image/webp", kHash + "-652.webp 652x217 image/webp",
        kHash + "-760.webp 760x253 image/webp", kHash + "-860.webp 860x286 image/webp"}},
      // Exactly 480 wide: no 480 variant (it would be the original again).
      {kHash + "-480x100.png",
       {kHash + "-360.webp 360x75 image/webp", kHash + "-480.webp 480x100 image/webp"}},
      {kHash + "-481x3.gif",
       {kHash + "-360.webp 360x2 image/webp", kHash + "-480.gif 480x3 image/gif",
        kHash + "-480.webp 480x3 image/webp", kHash + "-481.webp 481x3 image/webp"}},
      // Heights round to the nearest and never reach zero.
      {kHash + "-3000x1.avif",
       {kHash + "-360.webp 360x1 image/webp", kHash + "-480.avif 480x1 image/avif",
        kHash + "-480.webp 480x1 image/webp", kHash + "-560.webp 560x1 image/webp",
        kHash + "-652.webp 652x1 image/webp", kHash + "-720.avif 720x1 image/avif",
        kHash + "-760.webp 760x1 image/webp", kHash + "-860.webp 860x1 image/webp",
        kHash + "-960.avif 960x1 image/avif", kHash + "-1000.webp 1000x1 image/webp",
        kHash + "-1160.webp 1160x1 image/webp", kHash + "-1340.webp 1340x1 image/webp",
        kHash + "-1600.avif 1600x1 image/avif", kHash + "-1600.webp 1600x1 image/webp",
        kHash + "-3000.webp 3000x1 image/webp"}},
      {kHash + "-999x1001.jpg",
       {kHash + "-360.webp 360x361 image/webp", kHash + "-480.jpg 480x481 image/jpeg",
        kHash + "-480.webp 480x481 image/webp", kHash + "-560.webp 560x561 image/webp",
        kHash + "-652.webp 652x653 image/webp", kHash + "-720.jpg 720x721 image/jpeg",
        kHash + "-760.webp 760x762 image/webp", kHash + "-860.webp 860x862 image/webp",
        kHash + "-960.jpg 960x962 image/jpeg", kHash + "-999.webp 999x1001 image/webp"}},
      {kHash + "-1x1.png", {kHash + "-1.webp 1x1 image/webp"}},
  };
  for (const auto& c : cases) {
    auto stored = Describe(c.name);
    // Must be an ASSERT: the next line dereferences the optional, which is empty for a refused
    // name.
    ASSERT_TRUE(stored) << c.name;
    EXPECT_EQ(Names(*stored), c.variants) << c.name;
  }
}

TEST(DescribeTest, RefusesEveryOtherName) {
  // Most entries break one part of the pattern. Dropping the first hash digit moves the hyphen off
  // its index, 123456 has one digit too many, and 3024x1 fails as a height because only the first
  // x separates the sides. Text after the extension, as in jpg/../x, counts as part of it and
  // matches no format.
  const std::string refused[] = {
      "",
      kHash + ".jpg",
      kHash + "-4032x3024",
      kHash + "-4032x3024.",
      kHash + "-4032x3024.jpeg",
      kHash + "-4032x3024.svg",
      kHash + "-4032x3024.JPG",
      kHash + "-4032.webp",  // a variant, not an original
      kHash + "-4032x.jpg",
      kHash + "-x3024.jpg",
      kHash + "-0x3024.jpg",
      kHash + "-04032x3024.jpg",
      kHash + "-4032x3024x1.jpg",
      kHash + "-123456x1.jpg",
      kHash + "-4032x3024.jpg/../x",
      kHash + "-+4032x3024.jpg",
      kHash.substr(1) + "-4032x3024.jpg",
      "3F2A00112233445566778899AABBCC9C-4032x3024.jpg",
      "3f2a00112233445566778899aabbcc9g-4032x3024.jpg",
      "../../x.png",
      "/media/" + kHash + "-4032x3024.jpg",
  };
  // EXPECT rather than ASSERT, so one run reports every name wrongly accepted.
  for (const auto& name : refused) EXPECT_FALSE(Describe(name)) << name;
}

TEST(ContentHashTest, IsTheStartOfTheSha256InLowerCaseHex) {
  // Empty input has a digest like any other. In the digest of abc the sixth byte is 01, which also
  // shows that small bytes keep their leading zero.
  EXPECT_EQ(ContentHash(""), "e3b0c44298fc1c149afbf4c8996fb924");
  EXPECT_EQ(ContentHash("abc"), "ba7816bf8f01cfea414140de5dae2223");
}

}  // namespace
}  // namespace images
