// Article administration over real sockets, behind the real access gate, against a scratch
// database: what each page is given, what is stored, which statements are sent in which order,
// and when the page cache is emptied.
#include "internal/services/handler/admin/article.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "internal/services/handler/admin/testing/site.h"

namespace {

using admin::testing::Describe;
using admin::testing::Fields;
using admin::testing::Multipart;
using admin::testing::UrlEncoded;

// The whole error map as Describe() prints it, so a comparison with it also proves that no other
// rule complained.
constexpr const char* kTaken = R"({"ArticleForm.URL": "Статья с данным URL уже существует"})";
constexpr const char* kImageNoURI = R"({"ArticleForm.Image": "Картинка должен быть URI"})";
constexpr const char* kNotSlug =
    R"({"ArticleForm.URL": "URL может содержать только латинские буквы, цифры, дефисы, )"
    R"(подчёркивания и точки"})";

// Builds lengths at the edge of a limit. "ж" takes two bytes in UTF-8, so 255 of them are 510
// bytes and still pass: the title's limit counts characters, not bytes.
std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The base form of the cases: it passes every rule, and its default URL is neither of the two
// seeded ones. It names no format and no tag, so it is taken as HTML without links unless a case
// adds them. The title must stay the first field, since the test of refused forms reads it back by
// position.
Fields Valid(const std::string& url = "zametka") {
  return {{"title", "Заметка"}, {"image", "/img/a.png"},        {"url", url},
          {"text", "Текст"},    {"publish_time", "2024-03-05"}, {"is_active", "on"}};
}

// The fields with `name` set to `value` (added when absent).
Fields With(Fields fields, const std::string& name, const std::string& value) {
  for (auto& [n, v] : fields) {
    if (n == name) {
      v = value;
      return fields;
    }
  }
  fields.emplace_back(name, value);
  return fields;
}

Fields Without(Fields fields, const std::string& name) {
  // A field left out is not the same as an empty one: without "format" the form's default of HTML
  // holds, while an empty "format" is refused.
  std::erase_if(fields, [&](const auto& field) { return field.first == name; });
  return fields;
}

Fields WithTags(Fields fields, const std::vector<std::string>& tags) {
  for (const auto& tag : tags) fields.emplace_back("tag", tag);
  return fields;
}

class ArticleAdminTest : public ::testing::Test {
 protected:
  // Seeds three tags and two articles: article 1 is active and has tags 1 and 2, article 2 is
  // inactive, without links and with NULLs. The sequence is set to 10 because the rows carry
  // explicit ids; the first article a test adds therefore gets id 11.
  ArticleAdminTest() {
    site_.db.Exec(
        "INSERT INTO tag (id, tag, url) VALUES (1, 'Си', 'c'), (2, 'Linux', 'linux'), "
        "(3, 'Базы', 'db');"
        "INSERT INTO article (id, url, publish_time, title, image, text, preview_text, is_active) "
        "VALUES (1, 'first', '2024-01-02', 'Первая', '/1.png', 'Один', 'Кратко', true), "
        "(2, 'second', '2024-02-03', 'Вторая', NULL, 'Два', NULL, false);"
        "INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (1, 2);"
        "SELECT setval(pg_get_serial_sequence('article', 'id'), 10)");
    site_.statements->Take();
    site_.Prime();
  }

  std::string Count(const std::string& table) const {
    return site_.db.QueryValue("SELECT count(*) FROM " + table);
  }
  // The stored article with that URL, its NULLs spelt out.
  std::string Row(const std::string& url) const {
    // concat_ws leaves NULL arguments out, which would shift the later columns; coalesce keeps
    // each one in its place. The flag prints as "t" or "f", and tests take an empty result to mean
    // that no article has the URL.
    return site_.db.QueryValue(
        "SELECT concat_ws('|', id, title, coalesce(image, 'NULL'), text, "
        "coalesce(preview_text, 'NULL'), coalesce(meta_keywords, 'NULL'), "
        "coalesce(meta_desc, 'NULL'), is_active, publish_time) FROM article WHERE url = '" +
        url + "'");
  }
  std::string Links() const {
    // Pairs such as "1:1 1:2", sorted, so this shows which links exist but not the order they were
    // made in; Writes() shows that. string_agg over no rows is NULL, hence the coalesce to an
    // empty string.
    return site_.db.QueryValue(
        "SELECT coalesce(string_agg(article_id || ':' || tag_id, ' ' ORDER BY article_id, tag_id), "
        "'') FROM article_tag");
  }
  // The writing statements sent since the last call: the statement's verb and table, and for
  // the links their parameters.
  std::vector<std::string> Writes() const {
    std::vector<std::string> writes;
    // Take() empties the record, so a second call right after the first returns nothing, and a
    // test must compare the result of one call.
    for (const auto& sent : site_.statements->Take()) {
      const std::string& text = sent.text;
      if (!text.starts_with("INSERT") && !text.starts_with("UPDATE") &&
          !text.starts_with("DELETE")) {
        continue;
      }
      // The table is the second word of "UPDATE article" but the third of "INSERT INTO article"
      // and "DELETE FROM article".
      const std::size_t words = text.starts_with("UPDATE") ? 2 : 3;
      std::size_t end = 0;
      // Each turn moves to the next blank: in "UPDATE article SET" from 0 to 6 and then to 14, and
      // the first 14 characters are "UPDATE article".
      for (std::size_t i = 0; i < words; ++i) end = text.find(' ', end + 1);
      std::string write = text.substr(0, end);
      // Links are told apart by their ids, so the parameters follow in the order bound: article 1
      // gaining tag 3 reads "INSERT INTO article_tag (1,3)". Writes to other tables stay bare.
      if (write.ends_with("article_tag")) {
        write += " (";
        for (std::size_t i = 0; i < sent.params.size(); ++i) {
          write += (i ? "," : "") + sent.params[i].Text();
        }
        write += ")";
      }
      writes.push_back(write);
    }
    return writes;
  }

  admin::testing::Site site_;
};

TEST_F(ArticleAdminTest, TheListShowsEveryArticleNewestFirst) {
  const auto response = site_.Get("/admin");
  EXPECT_EQ(response.status, 200);
  const auto page = site_.Rendered();
  EXPECT_EQ(page.name, "admin/article");
  EXPECT_EQ(page.layout, "admin/_layout");
  // Article 2 leads because its date is the later one. It is inactive and so appears in "states"
  // as a draft, while a published article gets no entry there; its NULL image reaches the page as
  // an empty string.
  EXPECT_EQ(
      Describe(page.data),
      R"({"articles": [(ID: 2, URL: "second", Title: "Вторая", PublishTime: "3 февраля 2024", )"
      R"(Text: "Два", Image: "", MetaKeywords: "", MetaDescription: ""), )"
      R"((ID: 1, URL: "first", Title: "Первая", PublishTime: "2 января 2024", Text: "Один", )"
      R"(Image: "/1.png", MetaKeywords: "", MetaDescription: "")], "section": "article", )"
      R"("states": {2: "draft"}})");
}

TEST_F(ArticleAdminTest, TheAddPageOffersEveryTagAndNoApply) {
  EXPECT_EQ(site_.Get("/admin/article/add").status, 200);
  const auto page = site_.Rendered();
  EXPECT_EQ(page.name, "admin/article_edit");
  EXPECT_EQ(page.layout, "admin/_layout");
  EXPECT_EQ(Describe(page.data.Get("errors")), "{}");
  EXPECT_EQ(Describe(page.data.Get("form")),
            R"((ID: 0, Title: "", Image: "", URL: "", Text: "", PreviewText: "", )"
            R"(MetaKeywords: "", MetaDescription: "", IsActive: false, PublishTime: "", )"
            R"(Tags: [], ActiveTags: {}, Format: "markdown"))")
      << "a new article starts in Markdown";
  EXPECT_EQ(page.data.Get("tags").AsList().size(), 3u);
  EXPECT_EQ(Describe(page.data.Get("show_apply")), "false");
  EXPECT_EQ(Describe(page.data.Get("section")), R"("article")");
  EXPECT_EQ(Describe(page.data.Get("title")), R"("Добавление статьи")");
  EXPECT_TRUE(Writes().empty());
  EXPECT_FALSE(site_.Flushed());
}

TEST_F(ArticleAdminTest, AddKeepsTheAuthorOnTheFormWithTheMessages) {
  // Each case breaks a rule and expects the complete map of messages. "URL taken and no text"
  // shows that the rules and the URL lookup both run, neither hiding the other. An empty URL is
  // refused in two ways: from the title "?!" no slug can be made, which has its own message, while
  // without a title both fields are reported as required.
  const struct Case {
    const char* name;
    Fields fields;
    std::string errors;
  } cases[] = {
      {"256 Cyrillic letters of title", With(Valid(), "title", Repeat("ж", 256)),
       R"({"ArticleForm.Title": "Название должен содержать максимум 255 символов"})"},
      {"relative image path", With(Valid(), "image", "img/a.png"), kImageNoURI},
      {"bare fragment as image", With(Valid(), "image", "#top"), kImageNoURI},
      {"empty image", With(Valid(), "image", ""), kImageNoURI},
      {"no image at all", Without(Valid(), "image"), kImageNoURI},
      {"URL of another article", Valid("second"), kTaken},
      {"URL taken and no text", Without(Valid("first"), "text"),
       R"({"ArticleForm.Text": "Текст обязательное поле", )"
       R"("ArticleForm.URL": "Статья с данным URL уже существует"})"},
      {"no publication date", Without(Valid(), "publish_time"),
       R"({"ArticleForm.PublishTime": "Дата публикации обязательное поле"})"},
      {"long meta description", With(Valid(), "meta_description", std::string(256, 'd')),
       R"({"ArticleForm.MetaDescription": "MetaDescription должен содержать максимум 255 символов"})"},
      {"Cyrillic URL", With(Valid(), "url", "заметка"), kNotSlug},
      {"unknown format", With(Valid(), "format", "rst"),
       R"({"ArticleForm.Format": "Формат текста должен быть «markdown» или «html»"})"},
      {"empty format", With(Valid(), "format", ""),
       R"({"ArticleForm.Format": "Формат текста должен быть «markdown» или «html»"})"},
      {"empty Markdown", With(With(Valid(), "format", "markdown"), "text", ""),
       R"({"ArticleForm.Text": "Текст обязательное поле"})"},
      {"URL with a blank", With(Valid(), "url", "two words"), kNotSlug},
      {"URL of dots that browsers resolve", With(Valid(), "url", ".."), kNotSlug},
      {"URL with a slash", With(Valid(), "url", "a/b"), kNotSlug},
      {"empty URL, title without letters", With(With(Valid(), "url", ""), "title", "?!"),
       R"({"ArticleForm.URL": "URL не удалось составить из названия: введите его )"
       R"(латинскими буквами"})"},
      {"empty URL and no title", Without(With(Valid(), "url", ""), "title"),
       R"({"ArticleForm.Title": "Название обязательное поле", )"
       R"("ArticleForm.URL": "URL обязательное поле"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = site_.Post("/admin/article/add", UrlEncoded(WithTags(c.fields, {"3"})));
    EXPECT_EQ(response.status, 200);
    const auto page = site_.Rendered();
    EXPECT_EQ(page.name, "admin/article_edit");
    EXPECT_EQ(Describe(page.data.Get("errors")), c.errors);
    const tmpl::Record& form = page.data.Get("form").AsRecord();
    // The title is the first field unless a case took it out; then the image stands first and an
    // empty title is expected.
    EXPECT_EQ(
        Describe(*form.Find("Title")),
        Describe(tmpl::Value(c.fields[0].first == "title" ? c.fields[0].second : std::string())))
        << "the form comes back as it was sent";
    EXPECT_EQ(Describe(*form.Find("ActiveTags")), "{3: true}");
    EXPECT_EQ(Describe(page.data.Get("show_apply")), "false");
    EXPECT_TRUE(Writes().empty());
    EXPECT_FALSE(site_.Flushed());
  }
  EXPECT_EQ(Count("article"), "2");
}

TEST_F(ArticleAdminTest, AddStoresWhatPassesTheRules) {
  // The accepting side of the limits: 255 letters are the longest title, a title of three blanks
  // still counts as given, and an image may be an absolute path with a fragment or a full address.
  const struct Case {
    const char* name;
    Fields fields;
  } cases[] = {
      {"255 Cyrillic letters of title", With(Valid("a1"), "title", Repeat("ж", 255))},
      {"a title of blanks", With(Valid("a2"), "title", "   ")},
      {"absolute image path with a fragment", With(Valid("a3"), "image", "/img/a.png#top")},
      {"image address with scheme and host",
       With(Valid("a4"), "image", "https://example.org/img/a.png")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before has emptied the cache by succeeding, so it is primed again before Flushed()
    // is asked about this one.
    site_.Prime();
    const auto response = site_.Post("/admin/article/add", UrlEncoded(c.fields));
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.Header("Location"), "/admin");
    EXPECT_TRUE(site_.views->Take().empty());
    // One write and no more: without tags the link statement is not sent, and a form without a
    // format keeps no source.
    EXPECT_EQ(Writes(), std::vector<std::string>{"INSERT INTO article"}) << "no tag, no link";
    EXPECT_TRUE(site_.Flushed());
  }
  EXPECT_EQ(Count("article"), "6");
}

TEST_F(ArticleAdminTest, AnEmptyURLIsMadeFromTheTitleBeforeTheRulesAreChecked) {
  // The slug is filled in before the rules run, so a missing URL raises no message when the title
  // yields one. In the first case the run "++: " between two words becomes a single hyphen; a
  // typed URL keeps its capitals, underscore and dot.
  const struct Case {
    const char* name;
    Fields fields;
    std::string stored_url;
  } cases[] = {
      {"Cyrillic title", With(With(Valid(), "url", ""), "title", "Шаблоны C++: вывод типов"),
       "shablony-c-vyvod-tipov"},
      {"no URL field at all", With(Without(Valid(), "url"), "title", "Цапля и отец"),
       "czaplya-i-otecz"},
      {"a URL typed by the author is kept", With(Valid("Own_URL.v2"), "title", "Другое"),
       "Own_URL.v2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = site_.Post("/admin/article/add", UrlEncoded(c.fields));
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(Writes(), std::vector<std::string>{"INSERT INTO article"});
    EXPECT_NE(Row(c.stored_url), "") << "stored under " << c.stored_url;
  }
  // A made URL that another article has is refused like a typed one.
  site_.Post("/admin/article/add", UrlEncoded(With(With(Valid(), "url", ""), "title", "Second")));
  // The title "Second" turns into "second", which article 2 already has.
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(Describe(site_.Rendered().data.Get("errors")), kTaken);
}

TEST_F(ArticleAdminTest, AddStoresTheArticleAndLinksItsTagsInTheOrderPosted) {
  // The same form in both encodings must store the same values. The tags are posted as 3, 1 so
  // that the order posted differs from the sorted one, and the empty preview text of the second
  // form must end as NULL, like the absent one of the first.
  for (const auto& body :
       {UrlEncoded(WithTags(Valid("url-encoded"), {"3", "1"})),
        Multipart(WithTags(With(Valid("multipart"), "preview_text", ""), {"3", "1"}))}) {
    SCOPED_TRACE(body.content_type);
    site_.Prime();
    const auto response = site_.Post("/admin/article/add", body);
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.Header("Location"), "/admin");
    const std::string id = site_.db.QueryValue("SELECT max(id) FROM article");
    // Both links travel in one statement as article and tag pairs, 11,3,11,1 in the first round;
    // the article must come first because its new id is needed for them.
    EXPECT_EQ(Writes(),
              (std::vector<std::string>{"INSERT INTO article",
                                        "INSERT INTO article_tag (" + id + ",3," + id + ",1)"}));
    EXPECT_TRUE(site_.Flushed());
  }
  EXPECT_EQ(Row("url-encoded"), "11|Заметка|/img/a.png|Текст|NULL|NULL|NULL|t|2024-03-05 00:00:00");
  EXPECT_EQ(Row("multipart"), "12|Заметка|/img/a.png|Текст|NULL|NULL|NULL|t|2024-03-05 00:00:00");
  EXPECT_EQ(Links(), "1:1 1:2 11:1 11:3 12:1 12:3");
}

// These pass the rules but cannot be stored, or are no form at all: the request fails before
// anything is written, and the cache keeps its pages.
TEST_F(ArticleAdminTest, AddFailsTheRequestForWhatCannotBeStored) {
  // The rules only ask that a date is there; whether it can be read comes out when the form is
  // turned into an article, still before the insert. 9223372036854775808 is one above the largest
  // signed 64-bit integer. A bad tag fails the request even when the title is missing, so no page
  // with messages appears.
  const struct Case {
    const char* name;
    Fields fields;
  } cases[] = {
      {"a date that does not exist", With(Valid(), "publish_time", "2023-02-30")},
      {"a date in another form", With(Valid(), "publish_time", "30.01.2023")},
      {"a tag that is no integer", WithTags(Valid(), {"1", "abc"})},
      {"an empty tag value", WithTags(Valid(), {""})},
      {"a tag that is no integer beside messages", WithTags(Without(Valid(), "title"), {"abc"})},
      {"a tag beyond 64 bits", WithTags(Valid(), {"9223372036854775808"})},
      {"a tag signed twice", WithTags(Valid(), {"+-1"})},
      {"an unknown truth value", With(Valid(), "is_active", "yes")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = site_.Post("/admin/article/add", UrlEncoded(c.fields));
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(site_.errors->Take().size(), 1u);
    EXPECT_TRUE(site_.views->Take().empty());
    EXPECT_TRUE(Writes().empty());
    EXPECT_FALSE(site_.Flushed());
  }
  EXPECT_EQ(Count("article"), "2");
}

TEST_F(ArticleAdminTest, TheEditPageShowsTheStoredArticleAndItsTags) {
  EXPECT_EQ(site_.Get("/admin/article/edit/1").status, 200);
  const auto page = site_.Rendered();
  EXPECT_EQ(page.name, "admin/article_edit");
  EXPECT_EQ(page.layout, "admin/_layout");
  // The stored links fill ActiveTags; Tags holds only posted values and is empty on a GET. No
  // Markdown source is kept for the seeded article, so the body is shown as HTML.
  EXPECT_EQ(Describe(page.data.Get("form")),
            R"((ID: 1, Title: "Первая", Image: "/1.png", URL: "first", Text: "Один", )"
            R"(PreviewText: "Кратко", MetaKeywords: "", MetaDescription: "", IsActive: true, )"
            R"(PublishTime: "2024-01-02", Tags: [], ActiveTags: {1: true, 2: true}, )"
            R"(Format: "html"))");
  EXPECT_EQ(Describe(page.data.Get("errors")), "{}");
  EXPECT_EQ(page.data.Get("tags").AsList().size(), 3u);
  EXPECT_EQ(Describe(page.data.Get("show_apply")), "true");
  EXPECT_EQ(Describe(page.data.Get("title")), R"("Редактирование статьи")");
  EXPECT_EQ(Describe(page.data.Get("section")), R"("article")");

  // Other methods get the page without a form.
  EXPECT_EQ(site_.Send("PATCH", "/admin/article/edit/1", std::nullopt, site_.AuthorCookie()).status,
            200);
  const auto bare = site_.Rendered();
  // The key is there with an empty value; the second check tells this from a form that was never
  // handed to the page.
  EXPECT_EQ(Describe(bare.data.Get("form")), "nothing");
  EXPECT_TRUE(bare.data.Contains("form"));
  EXPECT_EQ(Describe(bare.data.Get("show_apply")), "true");
  EXPECT_TRUE(Writes().empty());
}

TEST_F(ArticleAdminTest, AnUnknownArticleIsNotFoundOnEditAndAnErrorOnDelete) {
  // Both pages look the article up before they look at the method, so GET and POST end alike. The
  // edit page turns "no rows" into a 404; the delete page passes the lookup's error on, which ends
  // as a 500.
  const struct Case {
    const char* method;
    const char* target;
    int status;
  } cases[] = {
      {"GET", "/admin/article/edit/99", 404},
      {"POST", "/admin/article/edit/99", 404},
      {"GET", "/admin/article/delete/99", 500},
      {"POST", "/admin/article/delete/99", 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    const auto response = site_.Send(c.method, c.target, UrlEncoded(Valid()), site_.AuthorCookie());
    EXPECT_EQ(response.status, c.status);
    EXPECT_TRUE(site_.views->Take().empty());
    EXPECT_TRUE(Writes().empty());
    EXPECT_FALSE(site_.Flushed());
  }
}

TEST_F(ArticleAdminTest, EditChecksTheURLAgainstOtherArticlesOnly) {
  // Its own URL is no conflict; without "is_active" the article is no longer published.
  auto response =
      site_.Post("/admin/article/edit/1",
                 UrlEncoded(WithTags(Without(Valid("first"), "is_active"), {"1", "2"})));
  EXPECT_EQ(response.status, 302);
  // Tags 1 and 2 are the ones stored, so nothing is linked or unlinked and the update is the only
  // write.
  EXPECT_EQ(Writes(), std::vector<std::string>{"UPDATE article"});
  EXPECT_EQ(Row("first"), "1|Заметка|/img/a.png|Текст|NULL|NULL|NULL|f|2024-03-05 00:00:00");
  EXPECT_TRUE(site_.Flushed());

  site_.Prime();
  response = site_.Post("/admin/article/edit/1", UrlEncoded(WithTags(Valid("second"), {"3"})));
  EXPECT_EQ(response.status, 200);
  const auto page = site_.Rendered();
  EXPECT_EQ(Describe(page.data.Get("errors")), kTaken);
  // The refused form shows the tag just posted, not the stored 1 and 2. The id in the form comes
  // from the route, as the posted fields carry none.
  EXPECT_EQ(Describe(*page.data.Get("form").AsRecord().Find("ActiveTags")), "{3: true}");
  EXPECT_EQ(Describe(*page.data.Get("form").AsRecord().Find("ID")), "1");
  EXPECT_EQ(Describe(page.data.Get("show_apply")), "true");
  EXPECT_TRUE(Writes().empty());
  EXPECT_FALSE(site_.Flushed());
}

TEST_F(ArticleAdminTest, EditLinksTheNewTagsFirstAndThenUnlinksTheDropped) {
  // Going from 1,2 to 2,3 links 3, unlinks 1 and leaves 2 alone. Only membership counts, so
  // another order sends nothing, and a tag posted twice is linked once. With none chosen, one
  // DELETE names the article and then both tags: 1,1,2.
  const struct Case {
    const char* name;
    std::vector<std::string> tags;
    std::vector<std::string> links;  // after UPDATE article
    const char* stored;
  } cases[] = {
      {"1,2 to 2,3",
       {"2", "3"},
       {"INSERT INTO article_tag (1,3)", "DELETE FROM article_tag (1,1)"},
       "1:2 1:3"},
      {"unchanged", {"1", "2"}, {}, "1:1 1:2"},
      {"unchanged in another order", {"2", "1"}, {}, "1:1 1:2"},
      {"one added, posted twice",
       {"3", "1", "3", "2"},
       {"INSERT INTO article_tag (1,3)"},
       "1:1 1:2 1:3"},
      {"none chosen", {}, {"DELETE FROM article_tag (1,1,2)"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site_.db.Exec(
        "DELETE FROM article_tag; INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), "
        "(1, 2)");
    site_.Prime();
    const auto response =
        site_.Post("/admin/article/edit/1", UrlEncoded(WithTags(Valid("first"), c.tags)));
    EXPECT_EQ(response.status, 302);
    std::vector<std::string> expected{"UPDATE article"};
    expected.insert(expected.end(), c.links.begin(), c.links.end());
    EXPECT_EQ(Writes(), expected);
    EXPECT_EQ(Links(), c.stored);
    EXPECT_TRUE(site_.Flushed());
  }
}

TEST_F(ArticleAdminTest, SaveLeavesTheFormAndAnyOtherActionStaysOnIt) {
  // An absent or empty action means "save"; anything else stays on the form. The query string is
  // asked before the body, and a value there is enough.
  const struct Case {
    const char* name;
    std::string target;
    Fields fields;
    bool stays;
  } cases[] = {
      {"no action", "/admin/article/edit/1", Valid("first"), false},
      {"empty action", "/admin/article/edit/1", With(Valid("first"), "action", ""), false},
      {"save", "/admin/article/edit/1", With(Valid("first"), "action", "save"), false},
      {"apply", "/admin/article/edit/1", With(Valid("first"), "action", "apply"), true},
      {"apply in the query", "/admin/article/edit/1?action=apply", Valid("first"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site_.Prime();
    const auto response = site_.Post(c.target, UrlEncoded(WithTags(c.fields, {"2"})));
    // The flush comes before the action is read, so it is expected in both outcomes.
    EXPECT_TRUE(site_.Flushed()) << "saved before the choice";
    EXPECT_EQ(Row("first"), "1|Заметка|/img/a.png|Текст|NULL|NULL|NULL|t|2024-03-05 00:00:00");
    if (!c.stays) {
      EXPECT_EQ(response.status, 302);
      EXPECT_EQ(response.Header("Location"), "/admin");
      EXPECT_TRUE(site_.views->Take().empty());
      continue;
    }
    EXPECT_EQ(response.status, 200);
    const auto page = site_.Rendered();
    EXPECT_EQ(page.name, "admin/article_edit");
    EXPECT_EQ(Describe(page.data.Get("errors")), "{}");
    EXPECT_EQ(Describe(page.data.Get("show_apply")), "true");
    // The page is built from the posted form, not read back from the table: Tags still holds the
    // raw text "2", next to the id parsed from it in ActiveTags.
    EXPECT_EQ(Describe(page.data.Get("form")),
              R"((ID: 1, Title: "Заметка", Image: "/img/a.png", URL: "first", Text: "Текст", )"
              R"(PreviewText: "", MetaKeywords: "", MetaDescription: "", IsActive: true, )"
              R"(PublishTime: "2024-03-05", Tags: ["2"], ActiveTags: {2: true}, Format: "html"))");
  }
}

TEST_F(ArticleAdminTest, EditFailsTheRequestBeforeWritingForWhatCannotBeStored) {
  // In {"2", "x"} the first tag is valid, but the ids are parsed before the update, so no part of
  // the form is stored.
  const struct Case {
    const char* name;
    Fields fields;
  } cases[] = {
      {"a date that does not exist", With(Valid("first"), "publish_time", "2023-02-30")},
      {"a tag that is no integer", WithTags(Valid("first"), {"2", "x"})},
      {"a tag that is no integer beside messages", WithTags(Without(Valid("first"), "url"), {"x"})},
  };
  const std::string before = Row("first");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = site_.Post("/admin/article/edit/1", UrlEncoded(c.fields));
    EXPECT_EQ(response.status, 500);
    EXPECT_TRUE(site_.views->Take().empty());
    EXPECT_TRUE(Writes().empty());
    EXPECT_FALSE(site_.Flushed());
    EXPECT_EQ(Row("first"), before);
  }
  EXPECT_EQ(Links(), "1:1 1:2");
}

TEST_F(ArticleAdminTest, DeleteAsksFirstThenRemovesTheLinksAndTheArticle) {
  EXPECT_EQ(site_.Get("/admin/article/delete/1").status, 200);
  const auto page = site_.Rendered();
  EXPECT_EQ(page.name, "admin/article_delete");
  EXPECT_EQ(page.layout, "admin/_layout");
  EXPECT_EQ(Describe(page.data), R"({"article": "Первая", "section": "article"})");
  EXPECT_TRUE(Writes().empty());
  EXPECT_FALSE(site_.Flushed());

  const auto response = site_.Post("/admin/article/delete/1", UrlEncoded({}));
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.Header("Location"), "/admin");
  // The links go first, found by article id alone; then the article itself, whose statement is
  // shown without its parameters.
  EXPECT_EQ(Writes(),
            (std::vector<std::string>{"DELETE FROM article_tag (1)", "DELETE FROM article"}));
  EXPECT_TRUE(site_.Flushed());
  EXPECT_EQ(Row("first"), "");
  // Only article 1 had links, so none are left, while article 2 stays.
  EXPECT_EQ(Links(), "");
  EXPECT_EQ(Count("article"), "1");
}

}  // namespace
