// Articles written in Markdown, over real sockets behind the real access gate, with the site's
// templates and the readers' pages on the same database: what is stored, what readers get, what
// the edit page gives back, and that a form naming no format is the HTML form it always was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "internal/services/handler/admin/testing/site.h"

namespace {

using admin::testing::Describe;
using admin::testing::Fields;
using admin::testing::UrlEncoded;

// Full of characters that HTML must escape: angle brackets and ampersands. It ends with a line
// break so that the closing fence in kMarkdown starts a line of its own.
constexpr const char* kCode =
    "#include <vector>\n"
    "template <typename T>\n"
    "bool both(T a, T b) { return a && b; }\n";

// Combines a heading, quotation marks, a fenced block and raw inline HTML, so one article
// exercises escaping inside code and pass-through outside it.
const std::string kMarkdown = std::string("# Шаблоны\n\nКод \"как есть\":\n\n```cpp\n") + kCode +
                              "```\n\nИ ещё <em>своя разметка</em>.\n";

// An empty format leaves the field out of the form altogether, which is how the tests below send a
// form that names no format.
Fields Article(const std::string& url, const std::string& text, const std::string& format) {
  Fields fields{{"title", "Шаблоны"}, {"image", "/img/a.png"},        {"url", url},
                {"text", text},       {"publish_time", "2024-03-05"}, {"is_active", "on"}};
  if (!format.empty()) fields.emplace_back("format", format);
  return fields;
}

// The text of the first code block of a page, tags (highlighting) dropped and entities read:
// what a reader sees and copies.
std::string CodeAsRead(const std::string& page) {
  // The tag is searched for without its closing bracket because it may carry a class attribute.
  const std::size_t start = page.find("<pre><code");
  if (start == std::string::npos) return "no code block";
  // Skips the five characters of "<pre>", whose own bracket would otherwise be found first, and
  // lands just past the end of the code tag.
  const std::size_t open = page.find('>', start + 5) + 1;
  const std::string inner = page.substr(open, page.find("</code></pre>", open) - open);
  std::string text;
  bool in_tag = false;
  // The flag is raised before the character is added and lowered after it, so both brackets of a
  // tag are dropped with its contents. Brackets belonging to the code are still entities at this
  // point and survive.
  for (char c : inner) {
    if (c == '<') in_tag = true;
    if (!in_tag) text += c;
    if (c == '>') in_tag = false;
  }
  // Entities are read in a second pass, after the tags are gone, so that a decoded "<" cannot be
  // mistaken for the start of a tag.
  std::string read;
  // Each entity is decoded once and its result is not read again: "&amp;lt;" gives "&lt;", not
  // "<".
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::pair<const char*, char> entities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}};
    bool replaced = false;
    for (const auto& [entity, c] : entities) {
      if (text.compare(i, std::strlen(entity), entity) == 0) {
        read += c;
        // One less than the entity's length, because the loop adds the last step itself: "&lt;"
        // moves i by 3 and then by 1.
        i += std::strlen(entity) - 1;
        replaced = true;
        break;
      }
    }
    if (!replaced) read += text[i];
  }
  return read;
}

class MarkdownArticleTest : public ::testing::Test {
 protected:
  MarkdownArticleTest() {
    // Article 1 is inserted with an explicit id, which does not advance the sequence. Setting the
    // sequence to 10 makes the next added article number 11, the id that later tests write out.
    site_.db.Exec(
        "INSERT INTO article (id, url, publish_time, title, image, text, is_active) VALUES "
        "(1, 'old-html', '2024-01-02', 'Старая', '/1.png', '<p>Старый <b>HTML</b></p>', true);"
        "SELECT setval(pg_get_serial_sequence('article', 'id'), 10)");
    // Drops the statements recorded so far, so that a test comparing statements sees just those of
    // its own requests.
    site_.statements->Take();
  }

  std::string Query(const std::string& sql) const { return site_.db.QueryValue(sql); }
  // What the edit page's form holds: its format and its text.
  std::pair<std::string, std::string> EditForm(int id) const {
    // A non-fatal check, since gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(site_.Get("/admin/article/edit/" + std::to_string(id)).status, 200);
    // Tests that made requests earlier take the recorded views before calling this, so that the
    // page read here is the edit page.
    const auto page = site_.Rendered();
    const tmpl::Record& form = page.data.Get("form").AsRecord();
    return {std::string(form.Find("Format")->AsText()), std::string(form.Find("Text")->AsText())};
  }

  // The readers' pages are switched on because the first test also reads its article at
  // /article/templates.
  admin::testing::Site site_{{.wrapAuth = nullptr, .siteTemplates = true, .publicPages = true}};
};

TEST_F(MarkdownArticleTest, IsStoredWithItsSourceReadAsWrittenAndEditedAsWritten) {
  // A redirect is the answer to a successful save; a form shown again with messages would not give
  // 302.
  ASSERT_EQ(
      site_.Post("/admin/article/add", UrlEncoded(Article("templates", kMarkdown, "markdown")))
          .status,
      302);
  site_.views->Take();
  const std::string stored = Query("SELECT text FROM article WHERE url = 'templates'");
  EXPECT_NE(stored.find(R"(<code class="language-cpp")"), std::string::npos) << stored;
  EXPECT_EQ(CodeAsRead(stored), kCode) << "the code intact";
  EXPECT_EQ(stored.find("<vector>"), std::string::npos) << "and escaped: " << stored;
  EXPECT_EQ(stored.find("<typename"), std::string::npos) << stored;
  EXPECT_NE(stored.find("<em>своя разметка</em>"), std::string::npos) << "raw HTML passes";
  // Dollar quoting lets the Markdown, quotation marks included, stand in the SQL as it is. The row
  // must hold the exact source and the SHA-256 of the stored body in hex; PostgreSQL writes a true
  // comparison as "t".
  EXPECT_EQ(Query("SELECT concat_ws('|', format, source = $$" + kMarkdown +
                  "$$, html_sha256 = encode(sha256(a.text::bytea), 'hex')) FROM article_source s "
                  "JOIN article a ON a.id = s.article_id"),
            "markdown|t|t");

  const auto page = site_.Send("GET", "/article/templates");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(CodeAsRead(page.body), kCode) << page.body;
  EXPECT_EQ(page.body.find("<vector>"), std::string::npos);
  site_.views->Take();

  const std::string id = Query("SELECT id FROM article WHERE url = 'templates'");
  // The form gets back the Markdown exactly as posted, not the HTML rendered from it.
  EXPECT_EQ(EditForm(std::stoi(id)), std::make_pair(std::string("markdown"), kMarkdown));
}

// The source is shown only while the stored body is still the one rendered from it: a body
// changed elsewhere is what the edit page shows, as HTML, and nothing is lost.
TEST_F(MarkdownArticleTest, TheEditPageNeverReplacesANewerBodyByAnOlderSource) {
  // Each change runs between storing the Markdown article and opening its edit page; format and
  // text are what the form must then hold.
  const struct Case {
    const char* name;
    std::function<void(const admin::testing::Site&)> change;
    std::string format;
    std::string text;
    std::string sources;  // rows of article_source left
  } cases[] = {
      {"nothing changed", [](const admin::testing::Site&) {}, "markdown", "*мягко*", "1"},
      {"the body changed by hand",
       [](const admin::testing::Site& site) {
         // Bypasses the handlers, so the source row stays but no longer belongs to the body: the
         // count is still 1, yet the form shows HTML.
         site.db.Exec("UPDATE article SET text = '<p>вручную</p>' WHERE id = 11");
       },
       "html", "<p>вручную</p>", "1"},
      {"saved by a form that names no format",
       [](const admin::testing::Site& site) {
         // Leaving the format out does not remove the source row either; the changed body alone
         // makes it out of date.
         site.Post("/admin/article/edit/11",
                   UrlEncoded(Article("soft", "<p>старой формой</p>", "")));
       },
       "html", "<p>старой формой</p>", "1"},
      {"saved as HTML",
       [](const admin::testing::Site& site) {
         // Naming "html" outright removes the source row, hence the count of 0.
         site.Post("/admin/article/edit/11",
                   UrlEncoded(Article("soft", "<p>как HTML</p>", "html")));
       },
       "html", "<p>как HTML</p>", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's article and sets the sequence back, so that every case adds its
    // article under id 11.
    site_.db.Exec(
        "DELETE FROM article WHERE id = 11; SELECT setval(pg_get_serial_sequence('article', 'id'), "
        "10)");
    ASSERT_EQ(
        site_.Post("/admin/article/add", UrlEncoded(Article("soft", "*мягко*", "markdown"))).status,
        302);
    c.change(site_);
    site_.views->Take();
    EXPECT_EQ(EditForm(11), std::make_pair(c.format, c.text));
    // Counts the whole table, which works because article 1 was inserted directly and has no
    // source.
    EXPECT_EQ(Query("SELECT count(*) FROM article_source"), c.sources);
  }
}

TEST_F(MarkdownArticleTest, AnHtmlArticleEditedAsMarkdownKeepsItsHtml) {
  EXPECT_EQ(EditForm(1),
            std::make_pair(std::string("html"), std::string("<p>Старый <b>HTML</b></p>")));
  ASSERT_EQ(site_
                .Post("/admin/article/edit/1",
                      UrlEncoded(Article("old-html", "<p>Старый <b>HTML</b></p>", "markdown")))
                .status,
            302);
  // The markup is unchanged, but rendering ends the block with a line break that the posted text
  // did not have.
  EXPECT_EQ(Query("SELECT text FROM article WHERE id = 1"), "<p>Старый <b>HTML</b></p>\n")
      << "an HTML block passes through CommonMark";
  site_.views->Take();
  EXPECT_EQ(EditForm(1).first, "markdown");
}

// A form that names no format is the HTML form: the same statements as always, in order, and
// nothing of the sources.
TEST_F(MarkdownArticleTest, AFormWithoutAFormatSendsTheStatementsItAlwaysSent) {
  const std::string select =
      "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, "
      "is_active FROM article ";
  // The tags for the form come first, then the lookup for a taken URL, then the insert.
  const std::vector<std::string> add = {
      "SELECT id, url, tag FROM tag",
      select + "WHERE url = $1 LIMIT 1",
      "INSERT INTO article (url,publish_time,title,image,text,preview_text,meta_keywords,"
      "meta_desc,is_active) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9) RETURNING id",
  };
  // Here the URL lookup finds article 1 itself, which does not count as taken, so the update goes
  // ahead.
  const std::vector<std::string> edit = {
      select + "WHERE id = $1 LIMIT 1",
      "SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND "
      "at.article_id = $1",
      "SELECT id, url, tag FROM tag",
      select + "WHERE url = $1 LIMIT 1",
      "UPDATE article SET url = $1, publish_time = $2, title = $3, image = $4, text = $5, "
      "preview_text = $6, meta_keywords = $7, meta_desc = $8, is_active = $9 WHERE id = $10",
  };
  const struct Case {
    const char* name;
    std::string target;
    Fields fields;
    std::vector<std::string> sent;
  } cases[] = {
      {"add", "/admin/article/add", Article("new", "<p>a && b</p>", ""), add},
      {"edit", "/admin/article/edit/1", Article("old-html", "<p>a && b</p>", ""), edit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(site_.Post(c.target, UrlEncoded(c.fields)).status, 302);
    // Taking the statements after each request empties the record, so the edit case is not
    // compared with the statements of the add case.
    std::vector<std::string> sent;
    for (const auto& statement : site_.statements->Take()) sent.push_back(statement.text);
    // Compares whole lists, so an extra, missing or reordered statement fails, including one that
    // touches article_source.
    EXPECT_EQ(sent, c.sent);
  }
  // Both articles were saved with the same body, the edited one and the added one, and the bare
  // "&&" shows that HTML text is not escaped or rendered on its way in.
  EXPECT_EQ(Query("SELECT string_agg(text, ' ' ORDER BY id) FROM article"),
            "<p>a && b</p> <p>a && b</p>")
      << "stored as written";
}

}  // namespace
