#include "internal/server/views.h"

#include "support/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <regex>
#include <string>

#include "tmpl/testing/temp_tree.h"

namespace server {
namespace {

struct FakeEnv {
  std::string ga_key;
  std::int64_t static_version = 0;
  const std::string& GAKey() const { return ga_key; }
  std::int64_t StaticVersion() const { return static_version; }
};
static_assert(EnvService<FakeEnv>);

class ServerViewsTest : public ::testing::Test {
 protected:
  std::string Render(std::string_view text, const tmpl::ViewData& data = {}) {
    tmpl::testing::TempTree tree;
    tree.Write("page.html", text);
    tmpl::Views views = GetViewsEngine(env_, tree.root());
    if (auto s = views.Load(); !s) return "load error: " + s.error().Text();
    std::string out;
    if (auto s = views.Render(out, "page", data); !s) return "error: " + s.error().Text();
    return out;
  }

  FakeEnv env_;
};

TEST_F(ServerViewsTest, GridSeparatorEveryThirdItemButTheLast) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t i, n;
    bool want;
  } cases[] = {
      {2, 9, true},     {2, 3, false},       {5, 9, true},        {0, 9, false},
      {1, 9, false},    {-1, 5, true},       {-1, 0, false},      {-4, 1, true},
      {-2, 9, false},   {kMax, 0, false},    {kMax - 2, 0, true}, {kMax - 2, kMax - 1, false},
      {kMin, 0, false}, {kMin + 1, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.i) + ", " + std::to_string(c.n));
    EXPECT_EQ(Render("{{gridsep .i .n}}", {{"i", c.i}, {"n", c.n}}), c.want ? "true" : "false");
  }
  EXPECT_NE(Render("{{gridsep 1}}").find("error calling gridsep: wrong number of arguments"),
            std::string::npos);
  EXPECT_NE(Render("{{gridsep \"1\" 2}}").find("argument 1: expected integer, got text"),
            std::string::npos);
}

TEST_F(ServerViewsTest, VersionAndGaReadTheConfigurationAtEveryCall) {
  tmpl::testing::TempTree tree;
  tree.Write("page.html", "<link href=\"/app.css?v={{version}}\">{{ga}}");
  tmpl::Views views = GetViewsEngine(env_, tree.root());
  ASSERT_TRUE(views.Load());
  std::string out;
  ASSERT_TRUE(views.Render(out, "page", {}));
  EXPECT_EQ(out, "<link href=\"/app.css?v=0\">");
  env_.static_version = 17;
  env_.ga_key = "UA-1";
  out.clear();
  ASSERT_TRUE(views.Render(out, "page", {}));
  EXPECT_EQ(out, "<link href=\"/app.css?v=17\">UA-1");
}

TEST_F(ServerViewsTest, GaKeyIsEscapedInsideAScript) {
  env_.ga_key = "'); alert(1); //</script>";
  EXPECT_EQ(
      Render("<script>gtag('config', {{ga}});</script>"),
      "<script>gtag('config', \"\\u0027); alert(1); \\/\\/\\u003c\\/script\\u003e\");</script>");
}

TEST_F(ServerViewsTest, MarkupShowsEscapedUnlessPassedThroughNoescape) {
  tmpl::ViewData data{{"text", "line<br>next"}};
  EXPECT_EQ(Render("{{.text}}", data), "line&lt;br&gt;next");
  EXPECT_EQ(Render("{{noescape .text}}", data), "line<br>next");
  EXPECT_EQ(Render("{{.text | noescape}}", data), "line<br>next");
  // Safe HTML stays escaped anywhere but element text.
  EXPECT_EQ(Render("<p title=\"{{noescape .text}}\"><title>{{noescape .text}}</title>", data),
            "<p title=\"line&lt;br&gt;next\"><title>line&lt;br&gt;next</title>");
  EXPECT_NE(Render("{{noescape 5}}").find("argument 1: expected text, got integer"),
            std::string::npos);
}

TEST_F(ServerViewsTest, NowIsTheCurrentLocalTime) {
  std::string out = Render("{{now}}|{{(now).Year}}");
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\|\d{4})")))
      << out;
  EXPECT_GE(std::stoi(out.substr(out.find('|') + 1)), 2024);
}

std::string CaptureStderr(const std::function<void()>& fn) {
  return support::process::RunInChild(fn).err;
}

TEST_F(ServerViewsTest, AFailedLoadIsLoggedAsAWarningAndRenderingFailsLater) {
  tmpl::testing::TempTree tree;
  std::filesystem::path missing = tree.root() / "templates";
  tmpl::Views views = GetViewsEngine(env_, missing);
  std::string log = CaptureStderr([&] { LoadViews(views); });
  EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)\n)")))
      << log;
  EXPECT_NE(log.find(" [Warning]: failed to load views: lstat " + missing.string() +
                     ": No such file or directory\n"),
            std::string::npos)
      << log;
  LoadViews(views);
  std::string out;
  auto s = views.Render(out, "error", {}, "_layout");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(), "render: template error does not exist");
}

TEST_F(ServerViewsTest, ASuccessfulLoadLogsNothing) {
  tmpl::testing::TempTree tree;
  tree.Write("index.html", "ok");
  tmpl::Views views = GetViewsEngine(env_, tree.root());
  EXPECT_EQ(CaptureStderr([&] { LoadViews(views); }), "");
}

}  // namespace
}  // namespace server
