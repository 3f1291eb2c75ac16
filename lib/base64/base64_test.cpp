#include "base64/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectorsInBothAlphabets) {
  struct Case {
    std::string bytes;
    std::string standard;
    std::string url;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"f", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff", "+/8=", "-_8"},  // the two digits where the alphabets differ
      {std::string("\0\0\0", 3), "AAAA", "AAAA"},
      {"Username:", "VXNlcm5hbWU6", "VXNlcm5hbWU6"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64::Encode(c.bytes), c.standard);
    EXPECT_EQ(base64::Decode(c.standard), c.bytes) << c.standard;
    EXPECT_EQ(base64::UrlEncode(c.bytes), c.url);
    EXPECT_EQ(base64::UrlDecode(c.url), c.bytes) << c.url;
  }
}

TEST(Base64, RefusesNonCanonicalText) {
  const std::vector<std::string> standard = {
      "Zg",   "Zg=",  "Zg===", "Z===",     "Zm9v====",
      "Zh==", "Zm9=", "-_8=",  "Zm 9v",    "Zm9v\n",
      "Zm=v", "=Zm9", "Zm9vY", "Zm9vYg=A", std::string("Zm9\0", 4)};
  for (const auto& text : standard) {
    EXPECT_EQ(base64::Decode(text), std::nullopt) << text;
  }
  const std::vector<std::string> url = {"Zg==",  "Zm8=",   "Z",    "Zm9vY",
                                        "Zh",    "Zm9",    "+_8",  "-/8",
                                        "Zm 9v", "Zm9v\n", "Zm.v", std::string("Zm9v\0", 5)};
  for (const auto& text : url) {
    EXPECT_EQ(base64::UrlDecode(text), std::nullopt) << text;
  }
}

}  // namespace
