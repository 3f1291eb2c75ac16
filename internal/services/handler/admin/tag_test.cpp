// Tag administration over real sockets, behind the real access gate, against a scratch database.
#include "internal/services/handler/admin/tag.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/services/handler/admin/testing/site.h"

namespace {

using admin::testing::Describe;
using admin::testing::Fields;
using admin::testing::Multipart;
using admin::testing::UrlEncoded;

// The whole errors map as Describe writes it, so a case expecting this also proves that no other
// field has a message.
constexpr const char* kTaken = R"({"TagForm.URL": "Тег с данным URL уже существует"})";

// Gives each test its own site and database with two tags, of which only the first is linked to an
// article. The cache starts primed, so Flushed() stays false until a request empties it.
class TagAdminTest : public ::testing::Test {
 protected:
  TagAdminTest() {
    // Rows inserted with explicit ids do not advance the sequence; setval to 10 makes the first
    // tag a test adds number 11.
    site_.db.Exec(
        "INSERT INTO tag (id, tag, url) VALUES (1, 'Си', 'c'), (2, 'Linux', 'linux');"
        "SELECT setval(pg_get_serial_sequence('tag', 'id'), 10);"
        "INSERT INTO article (id, url, publish_time, title, text, is_active) "
        "VALUES (1, 'first', '2024-01-02', 'Первая', 'Один', true);"
        "INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1)");
    site_.statements->Take();
    site_.Prime();
  }

  // Joins the whole table into one string ordered by id, "1:Си:c 2:Linux:linux" at the start, so
  // one comparison catches changed, missing and extra rows.
  std::string Tags() const {
    return site_.db.QueryValue(
        "SELECT string_agg(id || ':' || tag || ':' || url, ' ' ORDER BY id) FROM tag");
  }

  admin::testing::Site site_;
};

TEST_F(TagAdminTest, TheListShowsEveryTag) {
  EXPECT_EQ(site_.Get("/admin/tag").status, 200);
  const auto page = site_.Rendered();
  EXPECT_EQ(page.name, "admin/tag");
  EXPECT_EQ(page.layout, "admin/_layout");
  EXPECT_EQ(Describe(page.data), R"({"section": "tag", "tags": [(ID: 1, URL: "c", Tag: "Си"), )"
                                 R"((ID: 2, URL: "linux", Tag: "Linux")]})");
}

// A GET still passes an errors map, though an empty one, and a form with ID 0 and empty texts.
TEST_F(TagAdminTest, TheAddPageStartsEmpty) {
  EXPECT_EQ(site_.Get("/admin/tag/add").status, 200);
  const auto page = site_.Rendered();
  EXPECT_EQ(page.name, "admin/tag_edit");
  EXPECT_EQ(page.layout, "admin/_layout");
  EXPECT_EQ(Describe(page.data), R"({"errors": {}, "form": (ID: 0, Tag: "", URL: ""), )"
                                 R"("section": "tag", "title": "Добавление тега"})");
}

// Each refused POST answers 200 with the form again, not a redirect. The 256-character URL is one
// over the limit of 255, and the last case sends an empty URL: the name "C" becomes "c", which tag
// 1 already has.
TEST_F(TagAdminTest, AddShowsTheMessagesAndStoresNothing) {
  const struct Case {
    const char* name;
    Fields fields;
    std::string errors;
  } cases[] = {
      {"URL of another tag", {{"tag", "C"}, {"url", "c"}}, kTaken},
      {"empty name", {{"tag", ""}, {"url", "new"}}, R"({"TagForm.Tag": "Тег обязательное поле"})"},
      {"256-character URL",
       {{"tag", "Новый"}, {"url", std::string(256, 'u')}},
       R"({"TagForm.URL": "URL должен содержать максимум 255 символов"})"},
      {"nothing sent",
       {},
       R"({"TagForm.Tag": "Тег обязательное поле", "TagForm.URL": "URL обязательное поле"})"},
      {"Cyrillic URL",
       {{"tag", "Сети"}, {"url", "сети"}},
       R"({"TagForm.URL": "URL может содержать только латинские буквы, цифры, дефисы, )"
       R"(подчёркивания и точки"})"},
      {"empty URL, name without letters",
       {{"tag", "#"}, {"url", ""}},
       R"({"TagForm.URL": "URL не удалось составить из названия: введите его латинскими )"
       R"(буквами"})"},
      {"empty URL made from the name of another tag's URL", {{"tag", "C"}, {"url", ""}}, kTaken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = site_.Post("/admin/tag/add", UrlEncoded(c.fields));
    EXPECT_EQ(response.status, 200);
    const auto page = site_.Rendered();
    EXPECT_EQ(page.name, "admin/tag_edit");
    EXPECT_EQ(Describe(page.data.Get("errors")), c.errors);
    EXPECT_EQ(Describe(page.data.Get("title")), R"("Добавление тега")");
    // No priming inside the loop is needed: the entry set by the fixture must survive every case.
    EXPECT_FALSE(site_.Flushed());
  }
  EXPECT_EQ(Tags(), "1:Си:c 2:Linux:linux");
}

// Sends one tag in each form encoding. The spaces around the name and the capitals in the URL are
// kept, and the posted id 7 is ignored in favour of the sequence's 11.
TEST_F(TagAdminTest, AddStoresTheTagAsSent) {
  for (const auto& body : {UrlEncoded({{"tag", " Базы данных "}, {"url", "DB"}, {"id", "7"}}),
                           Multipart({{"tag", "Сети"}, {"url", "net"}})}) {
    SCOPED_TRACE(body.content_type);
    // The first successful POST emptied the cache, so without a new entry Flushed() would be true
    // on the second pass whatever the handler did.
    site_.Prime();
    const auto response = site_.Post("/admin/tag/add", body);
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.Header("Location"), "/admin/tag");
    EXPECT_TRUE(site_.views->Take().empty());
    EXPECT_TRUE(site_.Flushed());
  }
  EXPECT_EQ(Tags(), "1:Си:c 2:Linux:linux 11: Базы данных :DB 12:Сети:net");
}

// An empty URL is filled on edit too, where it replaces the stored "linux"; leaving the field out
// would have kept it. Transliteration turns "Базы данных" into "bazy-dannyx", with the space as a
// hyphen.
TEST_F(TagAdminTest, AnEmptyURLIsMadeFromTheName) {
  EXPECT_EQ(site_.Post("/admin/tag/add", UrlEncoded({{"tag", "Базы данных"}, {"url", ""}})).status,
            302);
  EXPECT_EQ(site_.Post("/admin/tag/edit/2", UrlEncoded({{"tag", "Линукс"}, {"url", ""}})).status,
            302);
  EXPECT_EQ(Tags(), "1:Си:c 2:Линукс:linuks 11:Базы данных:bazy-dannyx");
}

TEST_F(TagAdminTest, TheEditPageShowsTheStoredTag) {
  EXPECT_EQ(site_.Get("/admin/tag/edit/2").status, 200);
  const auto page = site_.Rendered();
  EXPECT_EQ(page.name, "admin/tag_edit");
  EXPECT_EQ(Describe(page.data), R"({"errors": {}, "form": (ID: 2, Tag: "Linux", URL: "linux"), )"
                                 R"("section": "tag", "title": "Редактирование тега"})");
  EXPECT_FALSE(site_.Flushed());
}

// The cases build on one another: each starts from the row the previous one saved. In the last,
// the posted ID 1 has no effect, since the row to update comes from the address.
TEST_F(TagAdminTest, EditSavesOverTheStoredTag) {
  const struct Case {
    const char* name;
    Fields fields;
    const char* stored;
  } cases[] = {
      {"only the name keeps the stored URL", {{"tag", "GNU/Linux"}}, "2:GNU/Linux:linux"},
      {"its own URL is no conflict", {{"tag", "Linux"}, {"url", "linux"}}, "2:Linux:linux"},
      {"a new URL", {{"tag", "Linux"}, {"url", "gnu-linux"}, {"ID", "1"}}, "2:Linux:gnu-linux"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site_.Prime();
    const auto response = site_.Post("/admin/tag/edit/2", UrlEncoded(c.fields));
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.Header("Location"), "/admin/tag");
    EXPECT_TRUE(site_.Flushed());
    EXPECT_EQ(site_.db.QueryValue("SELECT id || ':' || tag || ':' || url FROM tag WHERE id = 2"),
              c.stored);
  }
  EXPECT_EQ(site_.db.QueryValue("SELECT tag_id FROM article_tag"), "1");
}

// The form shown again mixes both sources: posting only the URL "c" gives the stored name "Linux"
// with the refused URL. Nothing is saved, so each case starts from the same row.
TEST_F(TagAdminTest, EditShowsTheMessagesAndChangesNothing) {
  const struct Case {
    const char* name;
    Fields fields;
    std::string errors;
    std::string form;
  } cases[] = {
      {"URL of another tag", {{"url", "c"}}, kTaken, R"((ID: 2, Tag: "Linux", URL: "c"))"},
      {"empty name",
       {{"tag", ""}},
       R"({"TagForm.Tag": "Тег обязательное поле"})",
       R"((ID: 2, Tag: "", URL: "linux"))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = site_.Post("/admin/tag/edit/2", UrlEncoded(c.fields));
    EXPECT_EQ(response.status, 200);
    const auto page = site_.Rendered();
    EXPECT_EQ(Describe(page.data.Get("errors")), c.errors);
    EXPECT_EQ(Describe(page.data.Get("form")), c.form);
    EXPECT_EQ(Describe(page.data.Get("title")), R"("Редактирование тега")");
    EXPECT_FALSE(site_.Flushed());
  }
  EXPECT_EQ(Tags(), "1:Си:c 2:Linux:linux");
}

// The fixture links only tag 1 to an article, which makes "used" true for it and false for tag 2.
TEST_F(TagAdminTest, DeleteTellsWhetherTheTagIsUsedAndChangesNothingOnGet) {
  const struct Case {
    const char* target;
    const char* data;
  } cases[] = {
      {"/admin/tag/delete/1", R"({"section": "tag", "tag": "Си", "used": true})"},
      {"/admin/tag/delete/2", R"({"section": "tag", "tag": "Linux", "used": false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(site_.Get(c.target).status, 200);
    const auto page = site_.Rendered();
    EXPECT_EQ(page.name, "admin/tag_delete");
    EXPECT_EQ(page.layout, "admin/_layout");
    EXPECT_EQ(Describe(page.data), c.data);
  }
  EXPECT_EQ(Tags(), "1:Си:c 2:Linux:linux");
  EXPECT_FALSE(site_.Flushed());
}

TEST_F(TagAdminTest, DeleteRemovesAlsoAUsedTagWithItsLinks) {
  const auto response = site_.Post("/admin/tag/delete/1", UrlEncoded({}));
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.Header("Location"), "/admin/tag");
  EXPECT_TRUE(site_.Flushed());
  EXPECT_EQ(Tags(), "2:Linux:linux");
  EXPECT_EQ(site_.db.QueryValue("SELECT count(*) FROM article_tag"), "0");
  // Only the link goes with the tag; the article stays.
  EXPECT_EQ(site_.db.QueryValue("SELECT count(*) FROM article"), "1");
}

// No row has id 99, so the lookup fails before the form is bound or anything is deleted, even
// though the POST body itself would be valid.
TEST_F(TagAdminTest, AnUnknownTagIsAnError) {
  for (const char* method : {"GET", "POST"}) {
    for (const char* target : {"/admin/tag/edit/99", "/admin/tag/delete/99"}) {
      SCOPED_TRACE(std::string(method) + " " + target);
      const auto response = site_.Send(method, target, UrlEncoded({{"tag", "x"}, {"url", "x"}}),
                                       site_.AuthorCookie());
      // The lookup's error carries no framework status, so the error handler falls back to 500 and
      // logs it once.
      EXPECT_EQ(response.status, 500);
      EXPECT_EQ(site_.errors->Take().size(), 1u);
      EXPECT_TRUE(site_.views->Take().empty());
      EXPECT_FALSE(site_.Flushed());
    }
  }
  EXPECT_EQ(Tags(), "1:Си:c 2:Linux:linux");
}

}  // namespace
