/*
 * Checks Resolve with nothing given, with texts given, and with a table of addresses that are
 * either brought to one spelling or refused. The address rows leave the other settings empty, so a
 * failure there can only come from the url.
 */
#include "internal/services/site/site.h"

#include <gtest/gtest.h>

#include "internal/server/site.h"

namespace {

TEST(SiteSettingsTest, AbsentKeysKeepTheBuildTimeTexts) {
  auto settings = site::Resolve("", "", "", "");
  // Stops the test on an error, since the lines below dereference the result.
  ASSERT_TRUE(settings.has_value()) << settings.error().Text();
  // Compared with the build's constants, so the test holds for whatever domain is built in; the
  // description is spelled out because its constant is private to site.cpp.
  EXPECT_EQ(settings->origin, "https://" + std::string(site::kDomain));
  EXPECT_EQ(settings->host, site::kDomain);
  EXPECT_EQ(settings->title, site::kTitle);
  EXPECT_EQ(settings->description, "список статей");
  EXPECT_EQ(settings->keywords, site::kDefaultKeywords);
}

TEST(SiteSettingsTest, ConfiguredTextsReplaceTheDefaults) {
  auto settings = site::Resolve("https://blog.example.ru", "Записки", "о коде", "c++, код");
  ASSERT_TRUE(settings.has_value()) << settings.error().Text();
  EXPECT_EQ(settings->title, "Записки");
  EXPECT_EQ(settings->description, "о коде");
  EXPECT_EQ(settings->keywords, "c++, код");
}

TEST(SiteSettingsTest, AddressesAreNormalisedOrRefused) {
  struct Case {
    std::string_view url;
    std::string_view origin;  // empty: refused
    std::string_view host;
  };
  const Case cases[] = {
      {"https://blog.example.ru", "https://blog.example.ru", "blog.example.ru"},
      {"https://blog.example.ru/", "https://blog.example.ru", "blog.example.ru"},
      {"HTTPS://Blog.Example.RU", "https://blog.example.ru", "blog.example.ru"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080", "127.0.0.1"},
      {"https://xn--80aswg.xn--p1ai", "https://xn--80aswg.xn--p1ai", "xn--80aswg.xn--p1ai"},
      {"blog.example.ru", "", ""},
      {"ftp://blog.example.ru", "", ""},
      {"https://", "", ""},
      {"https:///", "", ""},
      {"https://blog.example.ru/blog", "", ""},
      {"https://blog.example.ru?x=1", "", ""},
      {"https://blog.example.ru#top", "", ""},
      {"https://user@blog.example.ru", "", ""},
      {"https://blog.example.ru:", "", ""},
      {"https://blog.example.ru:99999", "", ""},
      {"https://blog.example.ru:80a", "", ""},
      {"https://blog example.ru", "", ""},
      {"https://blog.example.ru\r\nX: y", "", ""},
      {"https://-blog.example.ru", "", ""},
      {"javascript:alert(1)", "", ""},
  };
  for (const Case& c : cases) {
    auto settings = site::Resolve(c.url, "", "", "");
    // A refusal must name the setting, so that an operator knows what to correct; `continue` then
    // skips the reads of a value that does not exist.
    if (c.origin.empty()) {
      ASSERT_FALSE(settings.has_value()) << c.url;
      EXPECT_NE(settings.error().Text().find("SITE_URL"), std::string::npos) << c.url;
      continue;
    }
    ASSERT_TRUE(settings.has_value()) << c.url << ": " << settings.error().Text();
    EXPECT_EQ(settings->origin, c.origin) << c.url;
    EXPECT_EQ(settings->host, c.host) << c.url;
  }
}

}  // namespace
