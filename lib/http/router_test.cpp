/*
 * Checks pattern parsing, path matching and route lookup through the public interface, mostly with
 * tables of cases run in a loop. Each table row carries its input and the full expected outcome,
 * and a trace message names the row when a check fails.
 */
#include "http/router.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using http::Method;
using http::MethodSet;
using http::RouteMatch;

// The integer rows sit on both edges of the signed 64-bit range: 9223372036854775807 matches and
// the next number up does not. Rows such as "%31" and "%61dmin" would change their result if
// matching began to percent-decode.
TEST(RoutePattern, MatchesSegmentsWithoutCaseOrDecoding) {
  const struct {
    std::string pattern;
    std::string path;
    bool matches;
    http::Params params;
  } cases[] = {
      {"/", "/", true, {}},
      {"/", "//", true, {}},
      {"/", "", false, {}},
      {"/metrics", "/Metrics/", true, {}},
      {"/metrics", "/metrics//", true, {}},
      {"/metrics", "metrics", false, {}},
      {"/metrics", "/metrics/x", false, {}},
      {"/tag/:tag", "/Tag/Linux/", true, {{"tag", "Linux"}}},
      {"/tag/:tag", "/tag/%D0%9B", true, {{"tag", "%D0%9B"}}},
      {"/tag/:tag", "/tag/", false, {}},
      {"/tag/:tag", "/tag//x", false, {}},
      {"/tag/:tag", "/tag/a/b", false, {}},
      {"/admin/", "/admin", true, {}},
      {"/admin/", "/ADMIN/", true, {}},
      {"/admin/x", "//admin/x", false, {}},
      {"/admin/x", "/%61dmin/x", false, {}},
      {"/a/:id<int>", "/a/0", true, {{"id", "0"}}},
      {"/a/:id<int>", "/a/-0", true, {{"id", "-0"}}},
      {"/a/:id<int>", "/a/+12", true, {{"id", "+12"}}},
      {"/a/:id<int>", "/a/9223372036854775807", true, {{"id", "9223372036854775807"}}},
      {"/a/:id<int>", "/a/-9223372036854775808", true, {{"id", "-9223372036854775808"}}},
      {"/a/:id<int>", "/a/9223372036854775808", false, {}},
      {"/a/:id<int>", "/a/-9223372036854775809", false, {}},
      {"/a/:id<int>", "/a/+", false, {}},
      {"/a/:id<int>", "/a/-", false, {}},
      {"/a/:id<int>", "/a/+-1", false, {}},
      {"/a/:id<int>", "/a/1.5", false, {}},
      {"/a/:id<int>", "/a/1e3", false, {}},
      {"/a/:id<int>", "/a/%31", false, {}},
      {"/a/:id<int>", "/a/ 1", false, {}},
      {"/a/:x/b/:y", "/A/1/B/2", true, {{"x", "1"}, {"y", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern + " vs " + c.path);
    auto pattern = http::RoutePattern::Parse(c.pattern);
    // Stops the test here, because the pattern is dereferenced below.
    ASSERT_TRUE(pattern);
    http::Params params;
    EXPECT_EQ(pattern->Match(c.path, &params), c.matches);
    // Compared for failed matches too: "/tag/a/b" captures "a" before it fails, and that entry has
    // to be gone again.
    EXPECT_EQ(params, c.params);
  }
}

// The first two patterns lack the leading slash, the next two have an empty name, and the last two
// carry something other than exactly "<int>".
TEST(RoutePattern, RefusesMalformedPatterns) {
  for (const char* pattern : {"", "metrics", "/a/:", "/a/:<int>", "/a/:id<uint>", "/a/:id<int"}) {
    EXPECT_FALSE(http::RoutePattern::Parse(pattern)) << pattern;
  }
}

// The order of the Add calls is part of the test, since the expected indices and the winner among
// overlapping routes follow from it.
TEST(Router, FindsTheFirstRouteOrTheMethodsOfThePath) {
  http::Router router;
  ASSERT_TRUE(router.Add({Method::kGet}, "/"));                        // 0
  // Also accepts "/article/new", so GET on that path ends here, while POST passes over this route
  // and reaches index 3.
  ASSERT_TRUE(router.Add({Method::kGet}, "/article/:slug"));           // 1
  ASSERT_TRUE(router.Add(MethodSet::All(), "/admin/login"));           // 2
  ASSERT_TRUE(router.Add({Method::kPost}, "/article/new"));            // 3
  ASSERT_TRUE(router.Add({Method::kDelete, Method::kPut}, "/thing"));  // 4
  // Parses to the same segments as "/thing", so a GET there gathers the methods of both routes:
  // "PUT, DELETE, PATCH". A PATCH skips index 4 and is found here.
  ASSERT_TRUE(router.Add({Method::kPatch}, "/thing/"));                // 5

  // The route counts only in rows that expect kFound and allow only in those that expect
  // kMethodNotAllowed; elsewhere 0 and "" are fillers.
  const struct {
    Method method;
    std::string path;
    RouteMatch::Kind kind;
    std::size_t route;
    std::string allow;
  } cases[] = {
      {Method::kGet, "/", RouteMatch::Kind::kFound, 0, ""},
      {Method::kHead, "/", RouteMatch::Kind::kFound, 0, ""},
      {Method::kPost, "/", RouteMatch::Kind::kMethodNotAllowed, 0, "GET, HEAD"},
      {Method::kGet, "/article/new", RouteMatch::Kind::kFound, 1, ""},
      {Method::kPost, "/article/new", RouteMatch::Kind::kFound, 3, ""},
      {Method::kPut, "/article/x", RouteMatch::Kind::kMethodNotAllowed, 0, "GET, HEAD"},
      {Method::kTrace, "/admin/login", RouteMatch::Kind::kFound, 2, ""},
      {Method::kConnect, "/admin/login/", RouteMatch::Kind::kFound, 2, ""},
      {Method::kGet, "/thing", RouteMatch::Kind::kMethodNotAllowed, 0, "PUT, DELETE, PATCH"},
      {Method::kPatch, "/thing", RouteMatch::Kind::kFound, 5, ""},
      {Method::kGet, "/nothing", RouteMatch::Kind::kNotFound, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(http::MethodName(c.method)) + " " + c.path);
    const RouteMatch match = router.Match(c.method, c.path);
    EXPECT_EQ(match.kind, c.kind);
    // Index 0 is a real route as well as the default, so the index says nothing until the kind is
    // known.
    if (c.kind == RouteMatch::Kind::kFound) {
      EXPECT_EQ(match.route, c.route);
    }
    if (c.kind == RouteMatch::Kind::kMethodNotAllowed) {
      // Goes through AllowHeader, so the row checks the order and separators of the text along
      // with the set itself.
      EXPECT_EQ(http::AllowHeader(match.allowed), c.allow);
    }
  }
}

}  // namespace
