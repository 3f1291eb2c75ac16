// Every parser of request bodies and header values takes time linear in its input, whatever its
// shape: an input with sixteen times as many repeated units must not cost more per byte than a
// few times what the smaller one did (a scan that restarts would cost sixteen times as much).
// The shapes are the ones an attacker scales up: separators without values, parameters without
// names, partial delimiters, escapes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "http/cookies.h"
#include "http/media_type.h"
#include "http/multipart.h"
#include "http/testing/cost_growth.h"
#include "http/url_encoding.h"

namespace {

using http::testing::RepeatedInput;

void MediaType(std::string_view input) { (void)http::ParseMediaType(input); }
void Multipart(std::string_view input) { (void)http::ParseMultipart(input, "B"); }
void UrlEncoded(std::string_view input) { (void)http::ParseUrlEncoded(input); }
void CookieHeader(std::string_view input) { (void)http::ParseCookieHeader(input); }
void QueryLookup(std::string_view input) {
  http::VisitUrlEncoded(input, [](std::string_view name, std::string_view) { return name != "z"; });
}

TEST(ParserCost, GrowsLinearlyWithTheInput) {
  const std::string part = "\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n--B";
  const struct {
    const char* name;
    RepeatedInput shape;
    void (*parse)(std::string_view);
  } cases[] = {
      {"media type: semicolons before a value", {"form-data", ";", "=x"}, MediaType},
      {"media type: names without values", {"form-data", "; a", ""}, MediaType},
      {"media type: escapes in a quoted value", {"form-data; name=\"", "\\;", "\""}, MediaType},
      {"multipart: semicolons in a part header",
       {"--B\r\nContent-Disposition: form-data", ";", "=x\r\n\r\nv\r\n--B--\r\n"},
       Multipart},
      {"multipart: parts without a name",
       {"--B", "\r\nContent-Disposition: form-data\r\n\r\nv\r\n--B", "--\r\n"},
       Multipart},
      {"multipart: named parts up to the field bound", {"--B", part, "--\r\n"}, Multipart},
      {"multipart: a long preamble", {"", "-", part + "--"}, Multipart},
      {"multipart: partial delimiters in a part",
       {"--B\r\nContent-Disposition: form-data; name=a\r\n\r\n", "\r\n-", "\r\n--B--"},
       Multipart},
      {"multipart: transport padding", {"--B", " ", part + "--"}, Multipart},
      {"multipart: header lines without a colon",
       {"--B\r\nContent-Disposition: form-data; name=a", "\r\nx", "\r\n\r\nv\r\n--B--"},
       Multipart},
      {"url-encoded: fields without values", {"", "a&", ""}, UrlEncoded},
      {"url-encoded: empty fields", {"", "&", "a=1"}, UrlEncoded},
      {"url-encoded: one long escaped value", {"a=", "%41+", ""}, UrlEncoded},
      {"cookie header: pairs", {"", "a=1; ", ""}, CookieHeader},
      {"cookie header: empty pieces", {"", ";", "a=1"}, CookieHeader},
      {"query lookup: pairs", {"", "q=1&", "z=2"}, QueryLookup},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // 64 KiB against 1 MiB of units.
    const std::size_t count = 64 * 1024 / c.shape.unit.size();
    EXPECT_LT(http::testing::PerByteGrowth(c.shape, count, 16, c.parse), 4.0);
  }
}

}  // namespace
