// The shipped templates against the real engine: every page of the site renders from the real
// directory, uses the data its handler gives it, keeps hostile texts inside their places and
// shows the messages, choices and notices the pages are for.
//
// With BLOG_RENDERED_PAGES_DIR set, the realistic pages are also written there as HTML files
// (tools/screenshots uses them).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/server/site.h"
#include "internal/server/views.h"
#include "timeutil/zoned_time.h"
#include "tmpl/value.h"
#include "tmpl/views.h"
#include "tools/screenshots/sample_pages.h"

namespace {

using sample_pages::Page;
using tmpl::Value;

// The configuration the "version" and "ga" functions read on every call; the tests change it
// between renderings.
struct SiteSettings {
  // The index case in PagesShowWhatTheyAreFor expects asset links ending in "?v=42" because of
  // this default, so the two have to change together.
  std::int64_t static_version = 42;
  std::string ga_key;
};
// The engine is built once for the suite and its two lambdas read this object when they are
// called, so a test assigns a field here and the next rendering picks it up.
SiteSettings settings;

// The calendar date of now in the server's zone, as "now" gives it to the templates.
timeutil::CivilFields Today() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 12 March 2024 arrives as 124 and 2 and leaves
  // as 2024 and 3. The time of day stays zero, as the caller uses the date alone.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0};
}

std::filesystem::path TemplateDirectory() {
  // With BLOG_SOURCE_DIR set to "/src" the result is "/src/internal/templates". When it is unset
  // the path is relative to the working directory, so the tests then have to run from the source
  // root.
  const char* root = std::getenv("BLOG_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".") / "internal" / "templates";
}

// Counts matches that do not overlap: the search resumes just past the last match, so "aa" is
// found once in "aaa". The needle must not be empty, because the position would then never move
// on.
std::size_t Count(std::string_view haystack, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
       at = haystack.find(needle, at + needle.size())) {
    ++n;
  }
  return n;
}

// The reference points into pages, so the vector has to outlive it; the tests keep it in a named
// local for that. An unknown name is recorded as a failure and answered with an empty page, which
// is static so that the reference stays valid after the return.
const Page& Find(const std::vector<Page>& pages, std::string_view name) {
  for (const Page& page : pages) {
    if (page.name == name) return page;
  }
  ADD_FAILURE() << "no sample page " << name;
  static const Page none;
  return none;
}

// Loading reads the real template directory, so it is done once and the tests share the engine.
// They go through Render where a failure may be noted and passed over, and through TryRender where
// the test has to stop on the error itself.
class SiteTemplates : public ::testing::Test {
 protected:
  // Nothing is asserted here: the outcome of Load is kept in load_status_ and SetUp asserts it. If
  // a template does not load, each test fails with the error's text and googletest skips its body,
  // so no test renders with an engine that did not load.
  static void SetUpTestSuite() {
    views_ = std::make_unique<tmpl::Views>(
        server::NewViewsEngine({.ga_key = [] { return settings.ga_key; },
                                .static_version = [] { return settings.static_version; }},
                               TemplateDirectory()));
    load_status_ = views_->Load();
  }
  // Releases the engine when the suite ends instead of leaving it to the destruction of static
  // objects at exit.
  static void TearDownTestSuite() { views_.reset(); }

  void SetUp() override {
    ASSERT_TRUE(load_status_) << load_status_.error().Text();
    // Undoes what an earlier test set, such as the analytics key, so the results do not depend on
    // the order in which the tests run.
    settings = SiteSettings{};
  }

  // The page is built in a local string that is dropped when the engine reports an error, so a
  // partly written page never reaches the caller.
  static errors::Result<std::string> TryRender(const Page& page) {
    std::string out;
    if (auto s = views_->Render(out, page.tmpl, page.data, page.layout); !s) {
      return std::unexpected(s.error());
    }
    return out;
  }

  // A failure is recorded with the page's name but does not end the test, so a loop over pages
  // goes on to the next one. The empty string returned then would pass a check that some text is
  // absent; it is the failure recorded here that still fails the test.
  static std::string Render(const Page& page) {
    auto out = TryRender(page);
    // The streamed message is evaluated just when the check fails, which is when out holds an
    // error to read.
    EXPECT_TRUE(out) << page.name << ": " << out.error().Text();
    return out ? *out : std::string();
  }

  // Static because SetUpTestSuite runs before there is a fixture object to hold them.
  static std::unique_ptr<tmpl::Views> views_;
  static errors::Status load_status_;
};

std::unique_ptr<tmpl::Views> SiteTemplates::views_;
errors::Status SiteTemplates::load_status_;

TEST_F(SiteTemplates, DirectoryHoldsEveryPageTheServerRenders) {
  // The two layouts are listed as well as the pages, and the admin templates are looked up with
  // their subdirectory in the name. EXPECT in place of ASSERT lets one run report all the missing
  // names.
  for (std::string_view name :
       {"_layout", "index", "tag", "article", "error", "search", "admin/_layout", "admin/login",
        "admin/user_change_password", "admin/article", "admin/article_edit", "admin/article_delete",
        "admin/tag", "admin/tag_edit", "admin/tag_delete", "admin/media", "admin/media_delete"}) {
    EXPECT_NE(views_->templates().Lookup(name), nullptr) << name;
  }
}

TEST_F(SiteTemplates, EveryPageRendersAsOneCompleteDocument) {
  const char* out_dir = std::getenv("BLOG_RENDERED_PAGES_DIR");
  for (const Page& page : sample_pages::RealisticPages()) {
    SCOPED_TRACE(page.name);
    std::string html = Render(page);
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"ru\">")) << html.substr(0, 80);
    // The slash keeps this needle from matching the closing tag, so opening and closing tags are
    // counted apart. A page wrapped in its layout twice would give two of each.
    EXPECT_EQ(Count(html, "<html"), 1u);
    EXPECT_EQ(Count(html, "</html>"), 1u);
    EXPECT_EQ(Count(html, "<main"), 1u);
    // The needle stops before the closing bracket, so a heading with attributes, such as a class,
    // is counted too.
    EXPECT_EQ(Count(html, "<h1"), 1u);
    // Double braces in the output would be template syntax that went out as plain text.
    EXPECT_EQ(Count(html, "{{"), 0u);
    if (out_dir != nullptr) {
      // The checks above do not stop the test, so a page is written even when one of them failed.
      // The stream creates the file but not the directory, which has to exist beforehand.
      std::ofstream(std::filesystem::path(out_dir) / (page.name + ".html")) << html;
    }
  }
}

// A key that a page never reads, or reads under a misspelt name, leaves the page unchanged when
// its value changes; every key a handler sets must show. A value counts as shown when one of its
// variants changes the page.
std::vector<Value> Variants(const Value& v) {
  // Each case gives values that differ from v in a way the page could show. Where v is already
  // empty a variant may equal it, as with an empty text or an empty list; the caller counts that
  // as shown, so the key is not put to the test in that state.
  switch (v.kind()) {
    case tmpl::Kind::kBool:
      return {Value(!v.AsBool())};
    case tmpl::Kind::kInt:
      return {Value(v.AsInt() + 1)};
    case tmpl::Kind::kText:
      // A page may print the text or just test whether there is one. The added letter changes a
      // page of the first sort, the empty text one of the second.
      return {Value(std::string(v.AsText()) + "Ж"), Value("")};
    case tmpl::Kind::kList:
      return {Value(tmpl::List{})};
    case tmpl::Kind::kMap:
      // A map with entries is emptied. An empty one has nothing to take away, so it gets one entry
      // instead, as when a form without messages receives its first.
      if (!v.AsMap().empty()) return {Value(tmpl::Map{})};
      return {Value(tmpl::Map{{"Form.Field", "Сообщение"}})};
    // The record keeps its field names and changes all its fields at once, each to its first
    // variant, so showing a single field is enough for the key to pass. front() needs a variant to
    // take, so each field must be of a kind that yields one. The second variant, a Value with
    // nothing in it, serves a page that just tests whether the record is there.
    case tmpl::Kind::kRecord: {
      std::vector<tmpl::Record::Field> fields;
      for (const auto& [name, field] : v.AsRecord().Fields()) {
        fields.emplace_back(name, Variants(field).front());
      }
      return {Value(tmpl::Record(std::move(fields))), Value()};
    }
    default:
      return {};  // nothing: the page does not get this key in this state
  }
}

// Renders each page as it is, then again with one key changed to a variant, and looks for any
// difference between the two texts. Since Render records errors, the variants that are tried must
// also render without one.
TEST_F(SiteTemplates, EveryViewDataKeyShowsInItsPage) {
  // The password page never writes a typed password back: a fresh form shows nothing of it.
  const std::vector<std::pair<std::string_view, std::string_view>> unused = {
      {"admin-change-password", "form"}};
  for (const Page& page : sample_pages::RealisticPages()) {
    std::string original = Render(page);
    for (const auto& [key, value] : page.data.AsMap()) {
      std::pair<std::string_view, std::string_view> entry{page.name, key.AsText()};
      // The exemption holds for a page and key together, so a "form" key on another page is still
      // checked.
      if (std::find(unused.begin(), unused.end(), entry) != unused.end()) continue;
      std::vector<Value> variants = Variants(value);
      // A value without variants cannot be changed, so it counts as shown from the start.
      bool shown = variants.empty();
      for (const Value& variant : variants) {
        // The change is made on a copy, so the keys are tried one at a time against the same
        // starting data.
        Page changed = page;
        changed.data.Set(std::string(key.AsText()), variant);
        // The order of the operands matters. Once a variant has shown, the rest are not rendered;
        // a variant that left the data equal cannot change the page, so it passes the key without
        // a rendering. A count of 7, for example, becomes 8 and shows wherever the page prints it.
        shown = shown || changed.data == page.data || Render(changed) != original;
      }
      EXPECT_TRUE(shown) << page.name << " ignores \"" << key.AsText() << '"';
    }
  }
}

// page is a name for Find. Each text in present has to occur in the rendered page and none of
// those in absent may. A page can have more than one case, as "article" does.
struct ContentCase {
  std::string page;
  std::vector<std::string> present;
  std::vector<std::string> absent;
};

TEST_F(SiteTemplates, PagesShowWhatTheyAreFor) {
  timeutil::CivilFields now = Today();
  std::string year = std::to_string(now.year);
  // Pads to two digits: 3 gives "03" and 12 stays "12".
  auto two = [](std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  // The form for a new article must come with this date filled in as its publish_time, written
  // like 2024-03-12.
  std::string today = year + "-" + two(now.month) + "-" + two(now.day);
  std::string site = sample_pages::kSiteTitle;

  // Texts are matched byte for byte, line breaks and indentation included, so merely reindenting a
  // template can fail a case. Some cases complement each other: the article page must hold its
  // subheading as live markup, while the edit form must hold the same text escaped and no live
  // one.
  const std::vector<ContentCase> cases = {
      {"index",
       {"<title>" + site + "</title>",
        "<link rel=\"canonical\" href=\"https://blog.example.org/\">",
        "<meta name=\"description\" content=\"список статей\">",
        "href=\"/article/postgres-pool-size\"", "<img src=\"/img/sample/postgres.svg\"",
        "<h1 class=\"page-title\">Список статей</h1>", "href=\"/css/style.css?v=42\"",
        "href=\"/favicon.svg?v=42\"", "© " + year + " " + site,
        "<meta property=\"og:image\" content=\"https://blog.example.org/img/og-default.png\">",
        "<meta name=\"twitter:card\" content=\"summary_large_image\">",
        // A picture given by its address keeps the card it always had.
        "<a class=\"article-card__media\" href=\"/article/postgres-pool-size\" tabindex=\"-1\" "
        "aria-hidden=\"true\">\n      <img src=\"/img/sample/postgres.svg\" alt=\"\" "
        "loading=\"lazy\" decoding=\"async\">\n    </a>"},
       {"analytics-key", "noindex", "<picture", "srcset", "og:image:width", "ld+json",
        "article:published_time"}},
      {"index-empty", {"Здесь пока нет ни одной статьи"}, {"article-grid"}},
      {"tag",
       {"<title>статьи с тегом PostgreSQL — " + site + "</title>",
        "<h1 class=\"page-title page-title--kicker\">Тег<br>PostgreSQL</h1>",
        "Статей с этим тегом: 3",
        "<link rel=\"canonical\" href=\"https://blog.example.org/tag/postgresql\">"},
       {"article-grid__sep"}},
      {"tag-empty", {"С этим тегом пока нет статей"}, {"article-grid"}},
      {"article",
       {"<title>Сколько соединений нужно пулу PostgreSQL — " + site + "</title>",
        "<h1 class=\"page-title page-title--kicker\">Статья<br>Сколько соединений нужно пулу "
        "PostgreSQL</h1>",
        "<h2>Почему больше — не значит быстрее</h2>", "<pre><code>DB_MAX_OPEN_CONNS=10",
        "<link rel=\"canonical\" href=\"https://blog.example.org/article/postgres-pool-size\">",
        "<meta property=\"og:type\" content=\"article\">",
        "<meta property=\"og:image\" content=\"https://blog.example.org/img/sample/postgres.svg\">",
        "<meta property=\"article:published_time\" content=\"2024-03-12T09:30:00+03:00\">",
        "<meta property=\"article:tag\" content=\"PostgreSQL\">",
        "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\","
        "\"@type\":\"BlogPosting\",\"headline\":\"Сколько соединений нужно пулу PostgreSQL\",",
        "<meta name=\"keywords\" content=\"PostgreSQL, пул соединений, производительность\">",
        "<a href=\"/article/postgres-pool-size\" aria-current=\"page\">",
        "<a href=\"/article/cpp-expected\">", "href=\"/tag/postgresql\"",
        "Опубликовано 12 марта 2024",
        "<figure class=\"post-cover\">\n      <img src=\"/img/sample/postgres.svg\" "
        "alt=\"\">\n    </figure>\n    <div class=\"prose\">",
        // The reader's additions: the article's own tags, the older article, the reading time.
        "<time datetime=\"PT4M\">4 минуты</time> чтения",
        "<li><a class=\"tag-pill\" href=\"/tag/postgresql\" rel=\"tag\">PostgreSQL</a></li>",
        "<li><a class=\"tag-pill\" href=\"/tag/architecture\" rel=\"tag\">Архитектура</a></li>",
        "href=\"/article/cpp-expected\" rel=\"prev\"", "← Предыдущая статья"},
       {"<picture", "srcset", "og:image:width", "fetchpriority", "rel=\"next\"",
        "Следующая статья"}},
      {"article-oldest",
       {"<time datetime=\"PT1M\">1 минута</time>",
        "href=\"/article/testing-with-real-db\" rel=\"next\"", "Следующая статья →"},
       {"rel=\"prev\"", "post-tags"}},
      {"article-bare",
       {"<meta property=\"og:image\" content=\"https://blog.example.org/img/og-default.png\">"},
       {"post-cover", "name=\"description\"", "name=\"keywords\"", "sidebar-tags",
        // A page made without the reader's keys shows none of their places.
        "post-tags", "post-nav", "post-meta__reading"}},
      {"error-404",
       {"<title>Страница не найдена — " + site + "</title>",
        "<meta name=\"robots\" content=\"noindex\">", ">404</p>",
        "Запрашиваемая вами страница не найдена"},
       {"name=\"description\"", "name=\"keywords\"", "rel=\"canonical\""}},
      {"error-500", {">500</p>", "Внутренняя ошибка сервера, идем исправлять..."}, {}},
      {"admin-login",
       {"<form class=\"login__card\" method=\"post\" action=\"/admin/login\"",
        "name=\"username\" value=\"\"", "name=\"password\""},
       {"role=\"alert\""}},
      {"admin-login-failed",
       {"Неверное имя пользователя или пароль", "name=\"username\" value=\"author\""},
       {"wrong-secret-3"}},
      {"admin-login-throttled",
       {"Слишком много неудачных попыток входа", "через 16&nbsp;с.",
        "aria-describedby=\"login-error\""},
       {"Неверное имя пользователя"}},
      {"admin-change-password",
       {"<h1>Изменение пароля</h1>", "name=\"old_password\"", "name=\"new_password\"",
        "href=\"/admin/user/change-password\" aria-current=\"page\""},
       {"role=\"alert\"", "field__error"}},
      {"admin-change-password-failed",
       {"<p class=\"field__error\" id=\"old_password-error\">Неверный старый пароль</p>",
        "aria-invalid=\"true\" aria-describedby=\"old_password-error\""},
       {"old-secret-1", "new-secret-2", "new_password-error"}},
      {"admin-articles",
       {"href=\"/admin/article/edit/7\"", "href=\"/admin/article/delete/7\"",
        "href=\"/admin/article/add\"", "12 марта 2024", "Всего: 7",
        "href=\"/admin\" aria-current=\"page\""},
       {}},
      {"admin-articles-empty", {"Статей пока нет"}, {"<table"}},
      {"admin-article-add",
       {"<h1>Добавление статьи</h1>", "name=\"publish_time\" value=\"" + today + "\"",
        "name=\"action\" value=\"save\"", "name=\"format\" value=\"markdown\" checked>"},
       {"value=\"apply\"", "name=\"tag\" value=\"1\" checked",
        "name=\"is_active\" value=\"true\" checked", "value=\"html\" checked", "role=\"alert\""}},
      {"admin-article-edit",
       {"<h1>Редактирование статьи</h1>", "name=\"action\" value=\"apply\"",
        "id=\"tag-2\" name=\"tag\" value=\"2\" checked>",
        "id=\"tag-5\" name=\"tag\" value=\"5\" checked>", "id=\"tag-1\" name=\"tag\" value=\"1\">",
        "name=\"is_active\" value=\"true\" checked>", "name=\"publish_time\" value=\"2024-03-12\"",
        "&lt;h2&gt;Почему больше", "name=\"url\" value=\"postgres-pool-size\"",
        "href=\"/article/postgres-pool-size\""},
       {"field__error", "<h2>"}},
      {"admin-article-add-rejected",
       {"<p class=\"field__error\" id=\"title-error\">Название обязательное поле</p>",
        "<p class=\"field__error\" id=\"image-error\">Картинка должен быть URI</p>",
        "<p class=\"field__error\" id=\"url-error\">Статья с данным URL уже существует</p>",
        "<p class=\"field__error\" id=\"publish_time-error\">Дата публикации обязательное "
        "поле</p>",
        "<li>Статья с данным URL уже существует</li>", "name=\"publish_time\" value=\"\"",
        "id=\"tag-1\" name=\"tag\" value=\"1\" checked>", "name=\"image\" value=\"img/cover.png\""},
       {"value=\"apply\"", "text-error", "preview_text-error"}},
      {"admin-article-edit-no-form",
       {"name=\"title\" value=\"\"", "value=\"apply\"", "value=\"html\" checked>"},
       {"name=\"is_active\" value=\"true\" checked", "name=\"tag\" value=\"1\" checked",
        "value=\"markdown\" checked"}},
      {"admin-article-delete",
       {"Удалить статью «<strong>Сколько соединений нужно пулу PostgreSQL</strong>»?",
        "<form class=\"confirm\" method=\"post\">"},
       {}},
      {"admin-tags",
       {"href=\"/admin/tag/edit/2\"", "href=\"/admin/tag/delete/2\"", "href=\"/tag/postgresql\"",
        "href=\"/admin/tag\" aria-current=\"page\""},
       {}},
      {"admin-tags-empty", {"Тегов пока нет"}, {"<table"}},
      {"admin-tag-add", {"<h1>Добавление тега</h1>", "name=\"tag\" value=\"\""}, {"field__error"}},
      {"admin-tag-edit-rejected",
       {"<p class=\"field__error\" id=\"tag-error\">Тег обязательное поле</p>",
        "<p class=\"field__error\" id=\"url-error\">Тег с данным URL уже существует</p>",
        "name=\"url\" value=\"postgresql\""},
       {}},
      {"admin-tag-delete-used",
       {"Этим тегом отмечены статьи", "«<strong>PostgreSQL</strong>»"},
       {}},
      {"admin-tag-delete-unused", {"Тег не используется ни в одной статье"}, {"Этим тегом"}},
      // The search box of every public page sends its words to the search page.
      {"article",
       {"<form class=\"site-search\" action=\"/search\" method=\"get\" role=\"search\"",
        "<label class=\"visually-hidden\" for=\"site-search-q\">",
        "id=\"site-search-q\" type=\"search\" name=\"q\" value=\"\""},
       {}},
      {"search",
       {"<title>поиск по статьям: сервер — " + site + "</title>",
        "<meta name=\"robots\" content=\"noindex\">", "Найдено статей: 2",
        "<a href=\"/article/nginx-reverse-proxy\">Настройка <mark>сервера</mark> nginx</a>",
        "перед <mark>сервером</mark> приложений", "12 марта 2024",
        "id=\"site-search-q\" type=\"search\" name=\"q\" value=\"сервер\"",
        "id=\"search-page-q\" type=\"search\" name=\"q\" value=\"сервер\""},
       {"Ничего не найдено", "самые подходящие", "role=\"alert\"", "rel=\"canonical\""}},
      {"search-capped", {"Найдено статей: 2 — показаны самые подходящие"}, {}},
      {"search-nothing",
       {"<strong>Ничего не найдено</strong> по запросу «квантовый компьютер»",
        "<code>сервер -nginx</code>", "noindex"},
       {"search-results", "Найдено статей"}},
      {"search-start",
       {"<title>поиск по статьям — " + site + "</title>", "Наберите одно или несколько слов",
        "noindex"},
       {"Ничего не найдено", "search-results", "role=\"alert\""}},
      {"search-refused",
       {"<p class=\"search-message\" role=\"alert\">Запрос слишком длинный"},
       {"Ничего не найдено", "Наберите одно"}},
  };

  const std::vector<Page> pages = sample_pages::RealisticPages();
  for (const ContentCase& c : cases) {
    std::string html = Render(Find(pages, c.page));
    for (const std::string& s : c.present) {
      EXPECT_NE(html.find(s), std::string::npos) << c.page << " lacks: " << s;
    }
    // An absent text may be a mere prefix and then bars more than itself: "article-grid" also
    // rules out "article-grid__sep".
    for (const std::string& s : c.absent) {
      EXPECT_EQ(html.find(s), std::string::npos) << c.page << " has: " << s;
    }
  }
}

// The part of html from the first from to the first to after it.
std::string_view Between(std::string_view html, std::string_view from, std::string_view to) {
  // The result starts with from itself and stops just before to: in "xxAbcB", "A" and "B" give
  // "Abc". It is a view into html, so the string behind html must outlive it. A missing from gives
  // an empty view, in which the checks for a present text then fail.
  std::size_t start = html.find(from);
  if (start == std::string_view::npos) return {};
  // The search begins at the start of from, not after it, so to must not occur inside from.
  std::size_t end = html.find(to, start);
  // When to is missing, npos as the length takes the rest of html.
  return html.substr(start, end == std::string_view::npos ? end : end - start);
}

TEST_F(SiteTemplates, UploadedPicturesComeInEveryWidthWithTheirSize) {
  // This and drawing are the shared starts of each picture's file names. A width and an extension
  // complete them: photo + "480.jpg" is the file listed as 480w, and photo + "4032x3024.jpg" the
  // full-size one.
  const std::string photo = "/media/3f2a09c1d4e5b6a7980112233445566f-";
  const std::string drawing = "/media/0b1c2d3e4f5a69788796a5b4c3d2e1f0-";
  // The browser takes the first condition that matches, so the widths go from the largest down.
  // The fixed size carries on from the formula below it: at 1160px, (1160 - 102) / 3 is about 353.
  // At 640px two columns give (640 - 72) / 2 = 284.
  const std::string card_sizes =
      "sizes=\"(min-width: 1160px) 353px, (min-width: 980px) calc((100vw - 102px) / 3), "
      "(min-width: 640px) calc((100vw - 72px) / 2), calc(100vw - 42px)\"";
  const std::vector<Page> pages = sample_pages::RealisticPages();

  std::string index = Render(Find(pages, "index-uploaded"));
  // Cutting out one card keeps the checks from being met by another card's picture. The closing
  // quote in the id keeps it from matching a longer number that starts with 7.
  std::string_view first = Between(index, "id=\"article-7\"", "</li>");
  EXPECT_NE(
      first.find("<source type=\"image/webp\" srcset=\"" + photo + "360.webp 360w, " + photo +
                 "480.webp 480w, " + photo + "560.webp 560w, " + photo + "652.webp 652w, " + photo +
                 "760.webp 760w, " + photo + "860.webp 860w, " + photo + "1000.webp 1000w, " +
                 photo + "1160.webp 1160w, " + photo + "1340.webp 1340w, " + photo +
                 "1600.webp 1600w, " + photo + "4032.webp 4032w\" " + card_sizes + ">"),
      std::string_view::npos)
      << first;
  // The card on screen when the page opens is not held back.
  EXPECT_NE(first.find("<img src=\"" + photo + "4032x3024.jpg\" srcset=\"" + photo +
                       "480.jpg 480w, " + photo + "720.jpg 720w, " + photo + "960.jpg 960w, " +
                       photo + "1600.jpg 1600w, " + photo + "4032x3024.jpg 4032w\" " + card_sizes +
                       " width=\"4032\" height=\"3024\" alt=\"\" decoding=\"async\">"),
            std::string_view::npos)
      << first;
  // The drawing is 800 pixels wide, so its list ends with its own file after 480 and 720; the
  // photo's steps of 960 and 1600 would be wider than the picture. Unlike the first card, this one
  // must load lazily.
  std::string_view second = Between(index, "id=\"article-6\"", "</li>");
  EXPECT_NE(
      second.find("<img src=\"" + drawing + "800x450.png\" srcset=\"" + drawing + "480.png 480w, " +
                  drawing + "720.png 720w, " + drawing + "800x450.png 800w\" " + card_sizes +
                  " width=\"800\" height=\"450\" alt=\"\" loading=\"lazy\" "
                  "decoding=\"async\">"),
      std::string_view::npos)
      << second;
  // A typed address among uploads keeps its plain picture; the later upload waits.
  EXPECT_NE(Between(index, "id=\"article-5\"", "</li>")
                .find("<img src=\"/img/sample/network.svg\" alt=\"\" loading=\"lazy\" "
                      "decoding=\"async\">"),
            std::string_view::npos);
  EXPECT_NE(Between(index, "id=\"article-4\"", "</li>").find("loading=\"lazy\""),
            std::string_view::npos);
  // The uploads are in the cards of articles 7, 6 and 4; the typed address in article 5 adds no
  // picture element. Equal counts of opening and closing tags show that each one is closed.
  EXPECT_EQ(Count(index, "<picture>"), 3u);
  EXPECT_EQ(Count(index, "</picture>"), 3u);

  std::string article = Render(Find(pages, "article-uploaded"));
  // The sizes expected for the cover differ from those of a card, and their steps meet at one end:
  // at 1132px, 1132 - 396 is the fixed 736, and at 793px, 793 - 40 is the fixed 753.
  std::string_view cover = Between(article, "<figure class=\"post-cover\">", "</figure>");
  EXPECT_NE(cover.find("<source type=\"image/webp\" srcset=\"" + photo + "360.webp 360w, " + photo +
                       "480.webp 480w, " + photo + "560.webp 560w, " + photo + "652.webp 652w, " +
                       photo + "760.webp 760w, " + photo + "860.webp 860w, " + photo +
                       "1000.webp 1000w, " + photo + "1160.webp 1160w, " + photo +
                       "1340.webp 1340w, " + photo + "1600.webp 1600w, " + photo +
                       "4032.webp 4032w\" sizes=\"(min-width: 1132px) 736px, (min-width: 1040px) "
                       "calc(100vw - 396px), (min-width: 793px) 753px, calc(100vw - 40px)\">"),
            std::string_view::npos)
      << cover;
  EXPECT_NE(cover.find(" width=\"4032\" height=\"3024\" alt=\"\" decoding=\"async\" "
                       "fetchpriority=\"high\">"),
            std::string_view::npos)
      << cover;
  // The needle ends before the value, so neither a lazy nor an eager loading attribute may stand
  // on the cover, which is asked for with high priority.
  EXPECT_EQ(cover.find("loading="), std::string_view::npos) << cover;
  // The social networks get the widest WebP file at the site's full address, with its size.
  EXPECT_NE(article.find("<meta property=\"og:image\" content=\"https://" +
                         std::string(site::kDomain) + photo +
                         "4032.webp\">\n  <meta property=\"og:image:width\" content=\"4032\">\n  "
                         "<meta property=\"og:image:height\" content=\"3024\">"),
            std::string::npos);
}

TEST_F(SiteTemplates, ArticleGridClosesEveryFullRowButTheLast) {
  const std::vector<Page> pages = sample_pages::RealisticPages();
  const Page& index = Find(pages, "index");
  std::string html = Render(index);
  // Seven cards: rows end after the third and the sixth; nothing follows the seventh.
  EXPECT_EQ(Count(html, "class=\"article-card\""), 7u);
  EXPECT_EQ(Count(html, "article-grid__sep"), 2u);
  // The cards run from article 7 down to article 1, so the card at place n has the id 8 - n: the
  // sixth is article-2 and the seventh article-1.
  std::size_t sixth = html.find("id=\"article-2\"");
  std::size_t seventh = html.find("id=\"article-1\"");
  std::size_t last_sep = html.rfind("article-grid__sep");
  // find and rfind give npos, the largest size_t, for a missing text. A missing sixth card
  // therefore fails this comparison, and a missing separator fails the next one.
  EXPECT_LT(sixth, last_sep);
  EXPECT_LT(last_sep, seventh);
}

TEST_F(SiteTemplates, AnalyticsKeyAndStaticVersionComeFromTheConfiguration) {
  const std::vector<Page> pages = sample_pages::RealisticPages();
  const Page& index = Find(pages, "index");
  // Zero has to be written out as v=0 and not be taken for a missing version. The key is still at
  // its default here, and with that the page must carry no analytics element.
  settings.static_version = 0;
  std::string html = Render(index);
  EXPECT_NE(html.find("/css/style.css?v=0\""), std::string::npos);
  EXPECT_EQ(html.find("analytics-key"), std::string::npos);

  // Written raw, this key would close the attribute and open a live script, so the quote and the
  // brackets must come out as character references. Rendering again with the same engine also
  // shows that a key changed after loading is used.
  settings.ga_key = R"(G-12345"><script>alert(1)</script>)";
  html = Render(index);
  EXPECT_NE(html.find("<meta name=\"analytics-key\" content=\"G-12345&#34;&gt;&lt;script&gt;"),
            std::string::npos);
  // The text searched for is a script tag without attributes, so script elements of the page's own
  // that have attributes do not match.
  EXPECT_EQ(html.find("<script>"), std::string::npos);
}

TEST_F(SiteTemplates, HostileTextsStayInsideTheirPlaces) {
  // Markers of a text that escaped its place: a live element, a closed attribute followed by an
  // event handler, a dangerous address at the start of a link or a source, a comment opened.
  const std::vector<std::regex> breakouts = {
      std::regex("<script>"),
      std::regex("<img src=x"),
      std::regex("<b>x</b>"),
      std::regex("\" onmouseover="),
      std::regex("</textarea><"),
      std::regex(R"((href|src|action)=["']?\s*(javascript|data):)", std::regex::icase),
  };
  // The last pattern allows a quote and blanks before the scheme and ignores case, so an href
  // whose value is " JavaScript:" with a leading blank is caught too. The others match their text
  // exactly.
  for (const Page& page : sample_pages::HostilePages()) {
    auto html = TryRender(page);
    // A hostile text must not make the rendering fail either. ASSERT ends the test at this point
    // because html is dereferenced below.
    ASSERT_TRUE(html) << page.name << ": " << html.error().Text();
    for (const std::regex& re : breakouts) {
      std::smatch m;
      // The message is built just when a pattern matched, so m has a position to read. It quotes
      // 200 bytes starting 80 before the match: a match at 500 is shown from 420. One at 30 is
      // shown from 0, since 30 - 80 would turn into a huge offset and make substr throw.
      EXPECT_FALSE(std::regex_search(*html, m, re))
          << page.name << ": " << html->substr(m.position() > 80 ? m.position() - 80 : 0, 200);
    }
  }
  const std::vector<Page> hostile = sample_pages::HostilePages();
  std::string index = Render(Find(hostile, "hostile-index"));
  // This is the marker Go's html/template writes in place of an address it refuses. Finding it
  // shows that the address was replaced, where the patterns above would also pass if the picture
  // were missing altogether.
  EXPECT_NE(index.find("src=\"#ZgotmplZ\""), std::string::npos);
}

}  // namespace
