#include <gtest/gtest.h>

#include <string>

#include "validate/rule.h"
#include "validate/uri.h"

namespace {

struct Case {
  std::string value;
  bool accepted;
};

TEST(UriRuleTest, AcceptsRequestTargetsAndCutsTheFragment) {
  const Case cases[] = {
      // The three kinds of target.
      {"/img/a.png", true},
      {"/", true},
      {"*", true},
      {"https://example.org/img/a.png", true},
      {"HTTP://EXAMPLE.ORG/", true},
      {"mailto:author@example.org", true},
      {"urn:isbn:0451450523", true},
      {"data:image/png;base64,iVBORw0KGgo=", true},
      {"http:", true},
      // Not a filter for what a browser would do with the address: a scheme is a scheme.
      {"javascript:alert(1)", true},
      // Without a scheme "//" starts a path, not an authority.
      {"//cdn.example.org/a.png", true},
      // The fragment is cut off before anything else is looked at.
      {"/img/a.png#top", true},
      {"*#x", true},
      {"/a#\x01 not looked at", true},
      {"#top", false},
      {"#", false},
      {"", false},
      // Relative references are not request targets.
      {"img/a.png", false},
      {"a.png", false},
      {"../a.png", false},
      {"?x=1", false},
      {"**", false},
      {":foo", false},
      {"1http://example.org/", false},
      // Paths and queries: anything but controls and broken escapes.
      {"/a b.png", true},
      {"/img/%D0%B0.png", true},
      {"/картинка.png", true},
      {"/a?x=1&y=%20", true},
      {"/a%", false},
      {"/a%4", false},
      {"/a%zz", false},
      {"/a?x=%G0", false},
      {"mailto:%zz", false},
      {std::string("/a\0b", 4), false},
      {"/a\tb", false},
      {"/a\nb", false},
      {"http://example.org/\r\nSet-Cookie: x=1", false},
      {"/a\x7F", false},
      {"/a\xC2\x85", false},  // NEL, a C1 control
      {"/a\xC2\xA0", true},   // no-break space is no control
      // Authorities.
      {"http://example.org", true},
      {"http://example.org:8080/a", true},
      {"http://example.org:/a", true},
      {"http://h?x", true},
      {"file:///etc/hosts", true},
      {"http://user:pa%20ss@example.org/", true},
      {"http://127.0.0.1/", true},
      {"http://[::1]:8080/a", true},
      {"http://[2001:db8::ff00:42:8329]/", true},
      {"http://[fe80::1%25eth0]/", true},
      {"http://[v1.fe]/", true},
      {"http://пример.рф/картинка.png", true},
      {"http://exa%41mple.org/", true},
      {"http://exa mple.org/", false},
      {"http://ex<ample.org/", false},
      {"http://{host}/", false},
      {"http://ex%zzample.org/", false},
      {"http://example.org:80a/", false},
      {"http://example.org:port/", false},
      {"http://a:b:80/", false},
      {"http://user@name@example.org/", false},
      {"http://us er@example.org/", false},
      {"http://[::1/", false},
      {"http://[::1]x/", false},
      {"http://[::1]:8x/", false},
      {"http://[1.2.3.4]/", false},
      {"http://[::g]/", false},
      {"http://[fe80::1%25]/", false},
      {"http://[fe80::1%eth0]/", false},
      {"http://[v1.]/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validate::Uri().Accepts(c.value), c.accepted) << c.value;
  }
}

// prefix, a mebibyte of filler, suffix.
std::string Huge(std::string_view prefix, char filler, std::string_view suffix = "") {
  std::string text(prefix);
  text.append(1 << 20, filler);
  text.append(suffix);
  return text;
}

TEST(UriRuleTest, HostileInputIsJudgedWithoutFailing) {
  EXPECT_TRUE(validate::Uri().Accepts(Huge("/", 'a')));
  EXPECT_FALSE(validate::Uri().Accepts(Huge("", '%')));
  EXPECT_FALSE(validate::Uri().Accepts(Huge("http://", '[')));
  EXPECT_FALSE(validate::Uri().Accepts(Huge("http://[", ':', "]/")));
  // Bytes that are not UTF-8 are no control characters; the max rule is the one that refuses them.
  EXPECT_TRUE(validate::Uri().Accepts("/\xFF\xFE"));
  EXPECT_FALSE(validate::Max(255).Accepts("/\xFF\xFE"));
}

TEST(UriRuleTest, RequestTargetItselfRefusesAFragment) {
  EXPECT_FALSE(validate::IsRequestTarget("/a#b"));
  EXPECT_TRUE(validate::IsRequestTarget("/a"));
  EXPECT_FALSE(validate::IsRequestTarget("#b"));
  EXPECT_FALSE(validate::IsRequestTarget(""));
}

}  // namespace
