/*
 * Runs Views against template files written to a temporary tree: Load walks the directory and
 * names what it finds, then Render fills a string with a page, alone or inside a layout, or
 * returns an error. The Render helper folds both outcomes into one string, so a test can compare
 * output and error text alike. Fixture tests share the files that SetUp writes, and some add their
 * own before calling Load. The remaining tests build a tree of their own, since they need a
 * missing, broken or changing directory.
 */
#include "tmpl/views.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tmpl/testing/temp_tree.h"

namespace tmpl {
namespace {

using tmpl::testing::TempTree;

// An empty layout renders the page alone. On failure the content of out is dropped, so a test that
// cares about it calls views.Render directly.
std::string Render(const Views& views, std::string_view name, const ViewData& data,
                   std::string_view layout = {}) {
  std::string out;
  auto s = views.Render(out, name, data, layout);
  return s ? out : "error: " + s.error().Text();
}

class ViewsTest : public ::testing::Test {
 protected:
  // The last two files hold an action that never closes and names that do not end in ".html". The
  // fixture's tests can load the tree only because Load passes over them.
  void SetUp() override {
    tree_.Write("_layout.html", "<title>{{.title}}</title><main>{{embed}}</main>{{.extra}}");
    tree_.Write("index.html", "<p>{{.name}}</p>");
    tree_.Write("admin/_layout.html", "[admin {{embed}}]");
    tree_.Write("admin/login.html", "<form>{{.name}}</form>");
    tree_.Write("a/b/c.html", "deep");
    tree_.Write("notes.txt", "{{ not a template");
    tree_.Write("page.htmlx", "{{ not a template either");
  }

  TempTree tree_;
};

TEST_F(ViewsTest, LoadsEveryTemplateBelowTheDirectoryByRelativeName) {
  Views views(tree_.root());
  ASSERT_TRUE(views.Load());
  // The comparison covers order as well as content: "_layout" comes first because "_" sorts before
  // "a" in ASCII.
  EXPECT_EQ(
      views.templates().Names(),
      (std::vector<std::string>{"_layout", "a/b/c", "admin/_layout", "admin/login", "index"}));
}

TEST_F(ViewsTest, RendersAPageAloneOrInsideItsLayoutWithTheSameData) {
  Views views(tree_.root());
  ASSERT_TRUE(views.Load());
  // No "extra" is given although the layout prints it last, so the expected text ending at
  // "</main>" also shows that a missing key prints nothing. The page arrives in the layout as
  // markup: "N&" is escaped once, to "N&amp;", and not again by embed.
  ViewData data{{"title", "T<"}, {"name", "N&"}};
  EXPECT_EQ(Render(views, "index", data), "<p>N&amp;</p>");
  EXPECT_EQ(Render(views, "index", data, "_layout"),
            "<title>T&lt;</title><main><p>N&amp;</p></main>");
  EXPECT_EQ(Render(views, "admin/login", data, "admin/_layout"), "[admin <form>N&amp;</form>]");
  EXPECT_EQ(Render(views, "a/b/c", data), "deep");
}

TEST_F(ViewsTest, RenderErrors) {
  // Both files parse and load without error; they fail only when executed, which is why they must
  // be written before Load and can still pass the assertion on it.
  tree_.Write("embeds.html", "page {{embed}}");
  tree_.Write("broken_at_run.html", "x {{.rec.Nope}}");
  Views views(tree_.root());
  ASSERT_TRUE(views.Load());
  ViewData data{{"rec", Record{{"Title", "t"}}}};
  struct Case {
    std::string name, layout, want;
  } cases[] = {
      {"nope", "", "error: render: template nope does not exist"},
      {"nope", "_layout", "error: render: template nope does not exist"},
      {"index", "nolayout", "error: render: layout nolayout does not exist"},
      {"_layout", "",
       "error: _layout.html:1: template \"_layout\": executing {{embed}}: error calling "
       "embed: layout called unexpectedly."},
      // Inside a layout, the page's own "embed" has nothing left to embed.
      {"embeds", "_layout",
       "error: _layout.html:1: template \"_layout\": executing {{embed}}: error calling embed: "
       "embeds.html:1: template \"embeds\": executing {{embed}}: error calling embed: layout "
       "called "
       "unexpectedly."},
      {"broken_at_run", "_layout",
       "error: _layout.html:1: template \"_layout\": executing {{embed}}: error calling embed: "
       "broken_at_run.html:1: template \"broken_at_run\": executing {{.rec.Nope}}: the record has "
       "no field Nope"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in " + c.layout);
    // A failed rendering must leave the caller's string as it was. The cases that fail inside
    // {{embed}} test this hardest, because the layout's title comes before the failure.
    std::string out = "kept";
    auto s = views.Render(out, c.name, data, c.layout);
    ASSERT_FALSE(s);
    EXPECT_EQ("error: " + s.error().Text(), c.want);
    EXPECT_EQ(out, "kept");
  }
}

TEST(ViewsLoadTest, MissingDirectoryFailsAndEveryRenderingFails) {
  TempTree tree;
  Views views(tree.root() / "missing");
  auto s = views.Load();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(),
            "lstat " + (tree.root() / "missing").string() + ": No such file or directory");
  // Neither the page nor the layout exists here, and the error names the page, so the page is
  // looked up first.
  EXPECT_EQ(Render(views, "error", {}, "_layout"), "error: render: template error does not exist");
}

// The walk goes in name order: _layout, admin/a, then admin/b, which fails on its second line.
// admin/c and article come later and stay unknown, while the two earlier templates still render.
TEST(ViewsLoadTest, ATemplateThatDoesNotParseStopsTheWalkAndKeepsWhatCameBefore) {
  TempTree tree;
  tree.Write("_layout.html", "[{{embed}}]");
  tree.Write("admin/a.html", "a");
  tree.Write("admin/b.html", "line\n{{if}}");
  tree.Write("admin/c.html", "c");
  tree.Write("article.html", "article");
  Views views(tree.root());
  auto s = views.Load();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Text(),
            "admin/b.html:2: missing value in {{if}}; expected a value or a function, "
            "found end of action \"}}\"");
  EXPECT_EQ(Render(views, "admin/a", {}, "_layout"), "[a]");
  EXPECT_EQ(Render(views, "admin/c", {}), "error: render: template admin/c does not exist");
  EXPECT_EQ(Render(views, "article", {}), "error: render: template article does not exist");
}

TEST(ViewsLoadTest, ATemplateThatCannotBeEscapedFailsAloneAndIsReported) {
  TempTree tree;
  // With .x set the text ends inside the quoted href value, without it in element text, so no
  // single escaping fits what follows {{end}}.
  tree.Write("bad.html", "{{if .x}}<a href=\"{{end}}");
  tree.Write("good.html", "good");
  Views views(tree.root());
  auto s = views.Load();
  ASSERT_FALSE(s);
  EXPECT_EQ(
      s.error().Text(),
      "bad.html:1: template \"bad\": {{if}} branches end in different contexts: a URL attribute "
      "value and element text");
  // "bad" precedes "good" in name order, yet "good" is loaded: unlike a parse error, an escaping
  // error does not end the walk. Rendering "bad" repeats the error that Load reported.
  EXPECT_EQ(Render(views, "good", {}), "good");
  EXPECT_EQ(Render(views, "bad", {}), "error: " + s.error().Text());
}

TEST(ViewsLoadTest, EmbedOnlyStandsInElementText) {
  TempTree tree;
  tree.Write("layout.html", "<p title=\"{{embed}}\">");
  Views views(tree.root());
  auto s = views.Load();
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().Text().find("{{embed}} writes markup, which can stand only in element text"),
            std::string::npos);
}

TEST(ViewsLoadTest, LoadsOnlyOnce) {
  TempTree tree;
  tree.Write("a.html", "a");
  Views views(tree.root());
  ASSERT_TRUE(views.Load());
  // Written between the two calls, so a second Load that walked the tree again would find "b" and
  // the last check would fail.
  tree.Write("b.html", "b");
  ASSERT_TRUE(views.Load());
  EXPECT_EQ(Render(views, "b", {}), "error: render: template b does not exist");
}

// "embed" belongs to each rendering: pages rendered at once inside the same layout never see one
// another's page or data.
TEST_F(ViewsTest, RenderingsInsideLayoutsRunInParallel) {
  tree_.Write("other.html", "<i>{{.name}}</i>");
  Views views(tree_.root());
  ASSERT_TRUE(views.Load());
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // i is captured by value because the loop goes on changing it while the thread runs;
    // everything else is shared by reference.
    threads.emplace_back([&, i] {
      std::string page = i % 2 == 0 ? "index" : "other";
      std::string name = std::to_string(i);
      ViewData data{{"title", "t"}, {"name", name}};
      std::string tag = i % 2 == 0 ? "p" : "i";
      // For i = 3 this builds "<title>t</title><main><i>3</i></main>". Neighbouring threads differ
      // in page and every thread in name, so a mix-up between renderings shows in the text.
      std::string want = "<title>t</title><main><";
      want.append(tag).append(">").append(name).append("</").append(tag).append("></main>");
      std::string out;
      for (int round = 0; round < 300; ++round) {
        out.clear();
        if (!views.Render(out, page, data, "_layout") || out != want) ++failures;
      }
    });
  }
  // Joining comes before failures is read and before the locals that the threads refer to go out
  // of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace tmpl
