// The author's way through the administration area with the site's own templates: every page the
// handlers render must render, and show what the author needs to see.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/services/handler/admin/testing/site.h"

namespace {

using admin::testing::Fields;
using admin::testing::UrlEncoded;

// One request of the journey and what must come back. The fields are sent only with POST, and the
// two lists of texts are looked at only when the expected status is 200.
struct Step {
  const char* method;
  std::string target;
  Fields fields;
  int status;
  std::vector<std::string> shown;     // texts the page contains
  std::vector<std::string> notShown;  // texts it must not contain
};

// A complete article form in which only the title and the tags vary. It sends no format field, and
// the edit page is later expected to show such an article as HTML, although the empty form
// preselects Markdown.
Fields Article(const std::string& title, std::vector<std::string> tags) {
  Fields fields{{"title", title},          {"image", "/img/a.png"}, {"url", "zametka"},
                {"text", "Текст статьи"},  {"is_active", "true"},   {"publish_time", "2024-03-05"},
                {"preview_text", "Кратко"}};
  // A form repeats the name for each choice: tags {"1", "2"} become two "tag" fields.
  for (auto& tag : tags) fields.emplace_back("tag", std::move(tag));
  return fields;
}

// All steps share one site and its database, so their order matters: the tags must exist before
// the article that refers to them by id, and the article before it is edited and deleted.
TEST(AdminPages, TheAuthorsJourneyRendersEveryPage) {
  admin::testing::Site site({.wrapAuth = nullptr, .siteTemplates = true});
  // A form that is refused comes back as 200 with its message, an accepted one answers 302; only
  // "action=apply" stays on the edit page with a notice. The tag refused for its duplicate URL is
  // not stored, so ids 1 and 2 belong to "Си" and "Linux". The title with markup must appear
  // escaped, and typed passwords must not appear in the page at all.
  const Step steps[] = {
      {"GET",
       "/admin/login",
       {},
       200,
       {"name=\"username\"", "name=\"password\""},
       {"name=\"next\""}},
      {"GET",
       "/admin/login?next=%2Fadmin%2Farticle%2Fedit%2F1",
       {},
       200,
       {R"(<input type="hidden" name="next" id="next" value="/admin/article/edit/1">)"},
       {}},
      {"POST",
       "/admin/login",
       {{"username", "author"}, {"password", "typed-but-wrong"}},
       200,
       {"value=\"author\""},
       {"typed-but-wrong"}},
      {"GET", "/admin/tag/add", {}, 200, {"Добавление тега"}, {}},
      {"POST", "/admin/tag/add", {{"tag", "Си"}, {"url", "c"}}, 302, {}, {}},
      {"POST", "/admin/tag/add", {{"tag", "Linux"}, {"url", "linux"}}, 302, {}, {}},
      {"POST",
       "/admin/tag/add",
       {{"tag", "C"}, {"url", "c"}},
       200,
       {"Тег с данным URL уже существует"},
       {}},
      {"GET", "/admin/tag", {}, 200, {"Си", "Linux"}, {}},
      {"GET",
       "/admin/article/add",
       {},
       200,
       {"Добавление статьи", "Си", "Linux",
        R"(id="format-markdown" name="format" value="markdown" checked>)",
        R"(id="format-html" name="format" value="html">)"},
       {}},
      {"POST",
       "/admin/article/add",
       Article("", {"1"}),
       200,
       {"Название обязательное поле", "checked"},
       {}},
      {"POST", "/admin/article/add", Article("<b>Заметка</b>", {"1", "2"}), 302, {}, {}},
      {"GET", "/admin", {}, 200, {"&lt;b&gt;Заметка&lt;/b&gt;"}, {"<b>Заметка</b>"}},
      {"GET",
       "/admin/article/edit/1",
       {},
       200,
       {"Редактирование статьи", "&lt;b&gt;Заметка&lt;/b&gt;", "2024-03-05",
        R"(id="format-html" name="format" value="html" checked>)"},
       {"<b>Заметка</b>"}},
      {"PATCH", "/admin/article/edit/1", {}, 200, {"Редактирование статьи"}, {}},
      {"POST",
       "/admin/article/edit/1?action=apply",
       Article("Заметка", {"2"}),
       200,
       {"Редактирование статьи", "Заметка",
        R"(role="status" id="flash" data-flash="article_saved">Статья сохранена</div>)"},
       {}},
      {"POST", "/admin/article/edit/1", Article("Новое название", {"1"}), 302, {}, {}},
      {"GET", "/admin/", {}, 200, {"Новое название"}, {"&lt;b&gt;"}},
      {"GET", "/admin/article/delete/1", {}, 200, {"Новое название"}, {}},
      {"POST", "/admin/article/delete/1", {}, 302, {}, {}},
      {"GET", "/admin/tag/edit/2", {}, 200, {"Редактирование тега", "linux"}, {}},
      {"POST", "/admin/tag/edit/2", {{"url", "c"}}, 200, {"Тег с данным URL уже существует"}, {}},
      {"GET", "/admin/tag/delete/2", {}, 200, {"Linux"}, {}},
      {"POST", "/admin/tag/delete/2", {}, 302, {}, {}},
      {"GET", "/admin/user/change-password", {}, 200, {"Изменение пароля"}, {}},
      {"POST",
       "/admin/user/change-password",
       {{"old_password", "not-the-password"}, {"new_password", "next-password"}},
       200,
       {"Неверный старый пароль"},
       {"not-the-password", "next-password"}},
      {"POST",
       "/admin/user/change-password",
       {{"old_password", admin::testing::kAuthorPassword}, {"new_password", "next-password"}},
       302,
       {},
       {}},
      {"GET", "/admin/logout", {}, 302, {}, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.method) + " " + step.target);
    // The method is a C string, so it is compared through std::string; == on the pointers would
    // compare addresses. PATCH goes the way of GET, without a body.
    const auto response =
        step.method == std::string("GET") || step.method == std::string("PATCH")
            ? site.Send(step.method, step.target, std::nullopt, site.AuthorCookie())
            : site.Post(step.target, UrlEncoded(step.fields));
    // An EXPECT, so that one failing step does not hide the results of those after it.
    EXPECT_EQ(response.status, step.status) << response.body;
    // Taken after each step, so a reported error is laid to the step that caused it.
    EXPECT_TRUE(site.errors->Take().empty());
    site.views->Take();
    // Redirects have no page to look at.
    if (step.status != 200) continue;
    EXPECT_EQ(response.Header("Content-Type"), "text/html; charset=utf-8");
    for (const std::string& text : step.shown) {
      EXPECT_NE(response.body.find(text), std::string::npos) << text;
    }
    for (const std::string& text : step.notShown) {
      EXPECT_EQ(response.body.find(text), std::string::npos) << text;
    }
  }
}

}  // namespace
