/*
 * Checks the functions that the site's templates call by rendering tiny templates from temporary
 * directories through the real engine. Most tests go through the fixture's Render, which builds
 * and loads a new engine for each call and returns either the page or the error as text. The
 * engine reads its settings from the fixture's env_ by reference, so a test sets those fields
 * first, or changes them between two renderings. The remaining tests call the address and picture
 * helpers directly, or run LoadViews in a child process to read what it logs.
 */
#include "internal/server/views.h"
#include "internal/server/media_address.h"

#include "support/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <regex>
#include <string>

#include "internal/server/site.h"
#include "tmpl/testing/temp_tree.h"

namespace server {
namespace {

// The least that satisfies EnvService. Its fields are open so that a test can change a setting
// after the engine was built.
struct FakeEnv {
  std::string ga_key;
  std::int64_t static_version = 0;
  const std::string& GAKey() const { return ga_key; }
  std::int64_t StaticVersion() const { return static_version; }
};
// A mismatch with the concept stops compilation here, instead of at the calls to GetViewsEngine.
static_assert(EnvService<FakeEnv>);

class ServerViewsTest : public ::testing::Test {
 protected:
  // Failures come back as text, starting with "load error: " or "error: ", so one call serves both
  // tests that compare a page and tests that search for an error message. The tree and the engine
  // last for this call only.
  std::string Render(std::string_view text, const tmpl::ViewData& data = {}) {
    tmpl::testing::TempTree tree;
    // The template is named "page" after its file without the extension.
    tree.Write("page.html", text);
    tmpl::Views views = GetViewsEngine(env_, tree.root());
    if (auto s = views.Load(); !s) return "load error: " + s.error().Text();
    std::string out;
    if (auto s = views.Render(out, "page", data); !s) return "error: " + s.error().Text();
    return out;
  }

  // Engines keep a reference to this, so it must outlive them; those made in the tests are locals
  // and are gone before the fixture.
  FakeEnv env_;
};

// With i = 2, i + 1 is 3: true for n = 9, false for n = 3, where the item is the last. Below zero,
// -4 gives -3, also a multiple. At the limits, kMax leaves 1 when divided by 3 and is false
// without i + 1 being computed, while kMax - 2 leaves 2 and is true unless n is kMax - 1.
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
  // A wrong count or type of arguments is an error of the rendering; text such as "1" is not
  // converted to a number.
  EXPECT_NE(Render("{{gridsep 1}}").find("error calling gridsep: wrong number of arguments"),
            std::string::npos);
  EXPECT_NE(Render("{{gridsep \"1\" 2}}").find("argument 1: expected integer, got text"),
            std::string::npos);
}

// One engine is loaded once and rendered twice, so the second page can differ only if the settings
// are read at the call and not stored at load.
TEST_F(ServerViewsTest, VersionAndGaReadTheConfigurationAtEveryCall) {
  tmpl::testing::TempTree tree;
  tree.Write("page.html", "<link href=\"/app.css?v={{version}}\">{{ga}}");
  tmpl::Views views = GetViewsEngine(env_, tree.root());
  ASSERT_TRUE(views.Load());
  std::string out;
  ASSERT_TRUE(views.Render(out, "page", {}));
  // Version 0 is printed as a number, while an empty key prints nothing.
  EXPECT_EQ(out, "<link href=\"/app.css?v=0\">");
  env_.static_version = 17;
  env_.ga_key = "UA-1";
  out.clear();
  ASSERT_TRUE(views.Render(out, "page", {}));
  EXPECT_EQ(out, "<link href=\"/app.css?v=17\">UA-1");
}

// The template has no quotes around the value: inside a script the escaper writes a whole string
// literal. Escaping "<", ">" and "/" keeps a "</script>" in the key from closing the element.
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

// The default form stops at whole seconds, though LocalNow keeps microseconds. The parentheses let
// the template take a field of the function's result.
TEST_F(ServerViewsTest, NowIsTheCurrentLocalTime) {
  std::string out = Render("{{now}}|{{(now).Year}}");
  EXPECT_TRUE(std::regex_match(out, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\|\d{4})")))
      << out;
  // The lower bound catches a clock left near the epoch, which the pattern alone would accept.
  EXPECT_GE(std::stoi(out.substr(out.find('|') + 1)), 2024);
}

// The names of one upload: the hash part is what the library makes of the content.
constexpr std::string_view kHash = "3f2a09c1d4e5b6a7980112233445566f";
// The rest may go beyond the file name: Media("480.jpg 480w, ") makes a complete srcset candidate
// with its separator.
std::string Media(std::string_view rest) {
  return "/media/" + std::string(kHash) + "-" + std::string(rest);
}
// The WebP candidates of the given widths, then `last` (the full-width file).
std::string WebpWidths(std::initializer_list<int> widths, std::string_view last) {
  // Each width ends with a comma and a space, and the last candidate follows without one. {360,
  // 480} and "800.webp 800w" give the candidates 360w, 480w and 800w in that order.
  std::string srcset;
  for (int width : widths) {
    srcset += Media(std::to_string(width) + ".webp " + std::to_string(width) + "w, ");
  }
  return srcset + Media(last);
}
// The WebP widths for an original 1600 wide. 1600 itself is absent because the original takes that
// place as the last candidate.
constexpr std::initializer_list<int> kBelow1600 = {360, 480, 560, 652, 760, 860, 1000, 1160, 1340};

TEST_F(ServerViewsTest, UploadedPicturesOfferTheirFilesAndOtherAddressesRenderAsGiven) {
  // srcset_own_type is the answer for an empty type, srcset_webp the one for "image/webp". An
  // address that is not an upload's expects empty sets and zero sizes, but its own text as
  // largest.
  struct Case {
    std::string address;
    std::string srcset_own_type, srcset_webp;
    std::int64_t width, height;
    std::string largest;
  };
  const Case cases[] = {
      // A phone photo: every width in both types, the original as the widest of its own type.
      {Media("4032x3024.jpg"),
       Media("480.jpg 480w, ") + Media("720.jpg 720w, ") + Media("960.jpg 960w, ") +
           Media("1600.jpg 1600w, ") + Media("4032x3024.jpg 4032w"),
       WebpWidths({360, 480, 560, 652, 760, 860, 1000, 1160, 1340, 1600}, "4032.webp 4032w"), 4032,
       3024, Media("4032.webp")},
      // Only the widths below the original's exist.
      {Media("800x600.png"),
       Media("480.png 480w, ") + Media("720.png 720w, ") + Media("800x600.png 800w"),
       WebpWidths({360, 480, 560, 652, 760}, "800.webp 800w"), 800, 600, Media("800.webp")},
      // A WebP original is its own full-width WebP file, listed once.
      {Media("1600x900.webp"), WebpWidths(kBelow1600, "1600x900.webp 1600w"),
       WebpWidths(kBelow1600, "1600x900.webp 1600w"), 1600, 900, Media("1600x900.webp")},
      // Narrower than every width: the original and its WebP copy.
      {Media("300x200.gif"), Media("300x200.gif 300w"), Media("300.webp 300w"), 300, 200,
       Media("300.webp")},
      {Media("2000x1000.avif"),
       Media("480.avif 480w, ") + Media("720.avif 720w, ") + Media("960.avif 960w, ") +
           Media("1600.avif 1600w, ") + Media("2000x1000.avif 2000w"),
       WebpWidths({360, 480, 560, 652, 760, 860, 1000, 1160, 1340, 1600}, "2000.webp 2000w"), 2000,
       1000, Media("2000.webp")},
      // Addresses typed by hand, a variant's address, the same name elsewhere, decorated or of a
      // type never stored: nothing to offer, and the address itself stays.
      {"/img/og-default.png", "", "", 0, 0, "/img/og-default.png"},
      {"", "", "", 0, 0, ""},
      {Media("960.jpg"), "", "", 0, 0, Media("960.jpg")},
      {"https://example.org" + Media("800x600.png"), "", "", 0, 0,
       "https://example.org" + Media("800x600.png")},
      {"/img" + Media("800x600.png"), "", "", 0, 0, "/img" + Media("800x600.png")},
      {Media("800x600.png") + "?v=2", "", "", 0, 0, Media("800x600.png") + "?v=2"},
      {Media("800x600.svg"), "", "", 0, 0, Media("800x600.svg")},
      {"/media/3f2a-800x600.png", "", "", 0, 0, "/media/3f2a-800x600.png"},
      {"/media/../" + std::string(kHash) + "-800x600.png", "", "", 0, 0,
       "/media/../" + std::string(kHash) + "-800x600.png"},
  };
  // For the 800x600 PNG the own-type set has 480, 720 and the original; the WebP set stops at 760,
  // since the next width, 860, exceeds 800, and then adds the 800 copy.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    tmpl::ViewData data{{"a", c.address}};
    EXPECT_EQ(Render("{{mediasrcset .a \"\"}}", data), c.srcset_own_type);
    EXPECT_EQ(Render("{{mediasrcset .a \"image/webp\"}}", data), c.srcset_webp);
    EXPECT_EQ(Render("{{mediawidth .a}}x{{mediaheight .a}}", data),
              std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(Render("{{medialargest .a}}", data), c.largest);
  }
  // Only a type that the picture has files of gives candidates.
  EXPECT_EQ(Render("{{mediasrcset .a \"image/png\"}}", {{"a", Media("4032x3024.jpg")}}), "");
  // In the attribute they are written for, the candidates stay as they are.
  EXPECT_EQ(Render("<img srcset=\"{{mediasrcset .a \"\"}}\" width=\"{{mediawidth .a}}\">",
                   {{"a", Media("800x600.png")}}),
            "<img srcset=\"" + Media("480.png 480w, ") + Media("720.png 720w, ") +
                Media("800x600.png 800w") + "\" width=\"800\">");
  EXPECT_NE(Render("{{mediawidth 5}}").find("argument 1: expected text, got integer"),
            std::string::npos);
}

// The alternative text goes in as given, so the caller must have escaped it: "&#34;" appears
// unchanged in the result. An empty title leaves the attribute out.
TEST(MediaPictureMarkup, AnUploadedPictureInTheTextComesWithItsSizeAndWidths) {
  EXPECT_EQ(server::MediaPictureMarkup(Media("800x600.png"), "a &#34;b&#34;", ""),
            "<picture><source type=\"image/webp\" srcset=\"" +
                WebpWidths({360, 480, 560, 652, 760}, "800.webp 800w") +
                "\" sizes=\"(min-width: 1132px) 736px, (min-width: 1040px) calc(100vw - 396px), "
                "(min-width: 793px) 753px, calc(100vw - 40px)\"><img src=\"" +
                Media("800x600.png") +
                "\" width=\"800\" height=\"600\" alt=\"a &#34;b&#34;\" loading=\"lazy\" "
                "decoding=\"async\"></picture>");
  EXPECT_NE(server::MediaPictureMarkup(Media("800x600.png"), "", "t").value().find(" title=\"t\""),
            std::string::npos);
  // None of these is the address of an upload's original: a site path, a narrower variant, and the
  // same name on another host. The answer is no value at all, which differs from empty markup.
  for (const std::string& address : {std::string("/img/cover.png"), Media("480.png"),
                                     "https://example.org" + Media("800x600.png")}) {
    EXPECT_EQ(server::MediaPictureMarkup(address, "", ""), std::nullopt) << address;
  }
}

TEST_F(ServerViewsTest, SiteOriginIsTheSitesHttpsAddress) {
  EXPECT_EQ(Render("{{siteorigin}}"), "https://" + std::string(site::kDomain));
}

// "//evil.example/a.png" starts with a slash, so it must be refused before the origin is put in
// front of paths. The empty address needs the same early refusal, because front() is undefined on
// an empty view. An accepted scheme keeps its letter case.
TEST(AbsoluteURL, OnlyAddressesAnotherSiteCanFollowSafely) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/img/cover.png", "https://blog.example.ru/img/cover.png"},
      {"https://cdn.example.org/a.png", "https://cdn.example.org/a.png"},
      {"HTTP://cdn.example.org/a.png", "HTTP://cdn.example.org/a.png"},
      {"img/cover.png", ""},
      {"//evil.example/a.png", ""},
      {"javascript:alert(1)", ""},
      {"data:image/png;base64,AAAA", ""},
      {"", ""},
  };
  for (const auto& [address, absolute] : cases) {
    EXPECT_EQ(server::AbsoluteURL("https://blog.example.ru", address), absolute) << address;
  }
}

// Because fn runs in a child process, only its error output comes back; whatever it changes in
// memory is lost to the test.
std::string CaptureStderr(const std::function<void()>& fn) {
  return support::process::RunInChild(fn).err;
}

TEST_F(ServerViewsTest, AFailedLoadIsLoggedAsAWarningAndRenderingFailsLater) {
  tmpl::testing::TempTree tree;
  // This directory is never created, so the load fails at its first look at the root.
  std::filesystem::path missing = tree.root() / "templates";
  tmpl::Views views = GetViewsEngine(env_, missing);
  std::string log = CaptureStderr([&] { LoadViews(views); });
  // The dot does not match a line break, so this also requires the log to be a single line after
  // the time stamp.
  EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)\n)")))
      << log;
  EXPECT_NE(log.find(" [Warning]: failed to load views: lstat " + missing.string() +
                     ": No such file or directory\n"),
            std::string::npos)
      << log;
  // The load above took place in the child; this one brings the engine of this process to the same
  // failed state. LoadViews returns nothing, so the failure shows only when a page is rendered.
  LoadViews(views);
  std::string out;
  auto s = views.Render(out, "error", {}, "_layout");
  ASSERT_FALSE(s);
  // Neither the page nor the layout exists, and the page is the one named.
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
