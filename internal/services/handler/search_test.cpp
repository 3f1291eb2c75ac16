// The readers' search over real sockets, with the site's own templates and the real database:
// what a visitor types in the search box, however odd, gets a page; only published articles are
// found; nothing of an article's markup or of the query reaches the page unescaped.
#include "internal/services/handler/search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "internal/server/site.h"
#include "internal/services/handler/admin/testing/site.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Percent-encodes every byte but the unreserved ones, as a browser sends a form's field.
std::string Encoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0 || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string Repeated(std::string_view unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// Whether every element of the page is closed in order, void elements aside: an unbalanced
// <mark> or a tag cut open by escaped text shows here. Returns what is wrong, empty when fine.
std::string NestingErrors(std::string_view html) {
  static const std::vector<std::string_view> kVoid = {"area",   "base",  "br",    "col",  "embed",
                                                      "hr",     "img",   "input", "link", "meta",
                                                      "source", "track", "wbr"};
  std::vector<std::string> open;
  for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at)) {
    if (html.substr(at, 4) == "<!--") {
      at = html.find("-->", at);
      if (at == std::string_view::npos) return "an unclosed comment";
      continue;
    }
    const std::size_t end = html.find('>', at);
    if (end == std::string_view::npos) return "a tag without its end";
    std::string_view tag = html.substr(at + 1, end - at - 1);
    at = end + 1;
    if (tag.starts_with('!')) continue;  // the doctype
    const bool closing = tag.starts_with('/');
    if (closing) tag.remove_prefix(1);
    const bool self_closed = tag.ends_with('/');
    std::string name(tag.substr(0, tag.find_first_of(" \t\n/")));
    if (name.empty()) return "a bare '<'";
    if (closing) {
      if (open.empty() || open.back() != name) {
        return "</" + name + "> closes " + (open.empty() ? "nothing" : "<" + open.back() + ">");
      }
      open.pop_back();
    } else if (!self_closed && std::find(kVoid.begin(), kVoid.end(), name) == kVoid.end()) {
      open.push_back(name);
    }
  }
  return open.empty() ? "" : "<" + open.back() + "> is never closed";
}

// The page with every run of blanks made one space, as a browser shows it: the body's tags leave
// blanks behind in the snippets.
std::string Collapsed(std::string_view html) {
  std::string out;
  for (char c : html) {
    const bool blank = c == ' ' || c == '\n';
    if (!blank || out.empty() || out.back() != ' ') out += blank ? ' ' : c;
  }
  return out;
}

// Whether the page shows text; a failure names the text, not the whole page.
::testing::AssertionResult Shows(const std::string& page, std::string_view text) {
  if (Collapsed(page).find(text) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the page lacks: " << text;
}
::testing::AssertionResult Lacks(const std::string& page, std::string_view text) {
  if (page.find(text) == std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the page has: " << text;
}

class SearchTest : public ::testing::Test {
 protected:
  SearchTest() {
    site_.db.Exec(
        "INSERT INTO article (url, publish_time, title, preview_text, text, is_active) VALUES "
        "('nginx', '2024-03-01', 'Настройка сервера', 'Прокси & кеш', "
        "'<p class=\"lead\">Наш сервер отвечает &lt;script&gt;alert(1)&lt;/script&gt; и "
        "<b>серверы</b> тоже</p>', true), "
        "('postgres', '2024-03-05', 'Базы данных', 'Индексы', '<p>Один сервер базы.</p>', true), "
        "('draft', '2024-03-09', 'Черновик о серверах', 'Сервер', '<p>Сервер</p>', false), "
        "('other', '2024-03-02', 'Другое', NULL, '<p>Ничего общего.</p>', true)");
  }

  http::testing::Response Search(std::string_view query) const {
    return site_.Send("GET", "/search?q=" + Encoded(query));
  }

  admin::testing::Site site_{{.wrapAuth = nullptr, .siteTemplates = true, .publicPages = true}};
};

TEST_F(SearchTest, ShowsThePublishedArticlesFoundBestFirstWithTheWordsMarked) {
  const auto page = Search("серверы");
  ASSERT_EQ(page.status, 200) << page.body;
  EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.Header("X-Robots-Tag"), "noindex");
  EXPECT_TRUE(page.body.starts_with("<!DOCTYPE html>\n<html lang=\"ru\">"));
  EXPECT_EQ(NestingErrors(page.body), "");
  for (std::string_view shown : {
           // The public layout, its search box holding the query, and no place in search engines.
           std::string_view("<header class=\"site-header\">"),
           std::string_view("<footer class=\"site-footer\">"),
           std::string_view("<meta name=\"robots\" content=\"noindex\">"),
           std::string_view("id=\"site-search-q\" type=\"search\" name=\"q\" value=\"серверы\""),
           std::string_view("Найдено статей: 2"),
           // The title match first; the body's markup gone, its entities shown as the text.
           std::string_view("<a href=\"/article/nginx\">Настройка <mark>сервера</mark></a>"),
           std::string_view("Прокси &amp; кеш Наш <mark>сервер</mark> отвечает "
                            "&lt;script&gt;alert(1)&lt;/script&gt; и <mark>серверы</mark> тоже"),
           std::string_view("<a href=\"/article/postgres\">Базы данных</a>"),
           std::string_view("Один <mark>сервер</mark> базы"),
           std::string_view("1 марта 2024"),
       }) {
    EXPECT_TRUE(Shows(page.body, shown));
  }
  EXPECT_TRUE(Shows(page.body, "<title>поиск по статьям: серверы — " + std::string(site::kTitle)));
  EXPECT_LT(page.body.find("/article/nginx"), page.body.find("/article/postgres"));
  for (std::string_view hidden :
       {"Черновик", "/article/draft", "/article/other", "<script>", "class=\"lead\"", "<b>"}) {
    EXPECT_TRUE(Lacks(page.body, hidden));
  }
}

// Whatever is typed gets a page: no query yet, nothing found, or a refusal saying why (and then
// nothing is asked of the database). The query is shown back escaped.
TEST_F(SearchTest, AnyQueryGetsAPageAndRefusedOnesAskNothing) {
  const std::string too_long = Repeated("я", handler::kMaxSearchQueryCharacters + 1);
  const std::string longest = Repeated("я", handler::kMaxSearchQueryCharacters);
  struct Case {
    std::string name;
    std::string target;
    int status;
    std::vector<std::string> shown;
    bool queries;  // whether the database is asked
  } cases[] = {
      {"no parameter", "/search", 200, {"Наберите одно или несколько слов"}, false},
      {"empty", "/search?q=", 200, {"Наберите одно или несколько слов"}, false},
      {"blanks", "/search?q=+%20%09", 200, {"Наберите одно или несколько слов"}, false},
      {"apostrophe", "/search?q=" + Encoded("'"), 200, {"Ничего не найдено", "«&#39;»"}, true},
      {"percent", "/search?q=" + Encoded("%"), 200, {"Ничего не найдено", "«%»"}, true},
      {"ampersand", "/search?q=" + Encoded("&"), 200, {"Ничего не найдено", "«&amp;»"}, true},
      {"prefix operator", "/search?q=" + Encoded(":*"), 200, {"Ничего не найдено"}, true},
      // An article that shows this very markup as its text is found by it.
      {"markup",
       "/search?q=" + Encoded("<script>alert(1)</script>"),
       200,
       {"Найдено статей: 1", "&lt;<mark>script</mark>&gt;<mark>alert</mark>(<mark>1</mark>)",
        "value=\"&lt;script&gt;alert(1)&lt;/script&gt;\""},
       true},
      {"markup that no article shows",
       "/search?q=" + Encoded("<img src=x onerror=alert(2)>"),
       200,
       {"Ничего не найдено", "«&lt;img src=x onerror=alert(2)&gt;»"},
       true},
      {"quote in the box",
       "/search?q=" + Encoded("\" autofocus onfocus=\"x"),
       200,
       {"value=\"&#34; autofocus onfocus=&#34;x\""},
       true},
      {"words with an apostrophe",
       "/search?q=" + Encoded("сервер' OR '1'='1"),
       200,
       {"Найдено статей: 2"},
       true},
      {"the longest query", "/search?q=" + Encoded(longest), 200, {"Ничего не найдено"}, true},
      {"one character too many",
       "/search?q=" + Encoded(too_long),
       400,
       {"Запрос слишком длинный: в нём может быть не больше 200 символов"},
       false},
      {"not UTF-8",
       "/search?q=%FF%FE",
       400,
       {"В запросе есть символы, по которым нельзя искать"},
       false},
      {"a NUL byte", "/search?q=a%00b", 400, {"В запросе есть символы"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site_.statements->Take();
    const auto page = site_.Send("GET", c.target);
    EXPECT_EQ(page.status, c.status) << page.body;
    EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_TRUE(Shows(page.body, "<meta name=\"robots\" content=\"noindex\">"));
    EXPECT_TRUE(Lacks(page.body, "<script>"));
    EXPECT_TRUE(Lacks(page.body, "<img src=x"));
    EXPECT_EQ(NestingErrors(page.body), "");
    for (const auto& shown : c.shown) EXPECT_TRUE(Shows(page.body, shown));
    EXPECT_EQ(site_.statements->Take().size(), c.queries ? 1u : 0u);
  }
  EXPECT_TRUE(site_.errors->Take().empty());
}

// A megabyte of query never reaches the handler: the request line alone is over the server's
// limit for a request's head.
TEST_F(SearchTest, AMegabyteQueryIsRefusedBeforeAnythingIsRead) {
  site_.statements->Take();
  const auto answer = site_.Send("GET", "/search?q=" + Repeated("a", 1 << 20));
  EXPECT_EQ(answer.status, 431);
  EXPECT_TRUE(site_.statements->Take().empty());
}

// A failing database is the central error handler's, as for every page: the search page is not
// shown as if nothing had been found.
TEST_F(SearchTest, ADatabaseFailureIsPassedOn) {
  site_.db.Exec("ALTER TABLE article RENAME TO article_gone");
  const auto answer = Search("сервер");
  EXPECT_EQ(answer.status, 500);
  EXPECT_TRUE(Lacks(answer.body, "Ничего не найдено"));
  const auto errors = site_.errors->Take();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0].Text(), HasSubstr("article"));
  site_.db.Exec("ALTER TABLE article_gone RENAME TO article");
}

// Searches never go through the page cache, so distinct queries cannot grow it, and an edit is
// found at once. The query travels as a parameter of the one fixed statement.
TEST_F(SearchTest, NeverUsesThePageCacheAndSendsTheQueryAsAParameter) {
  site_.cache->FlushAll();
  const auto before = site_.cache->Lookups();
  site_.statements->Take();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(Search("сервер" + std::to_string(i)).status, 200);
  }
  const auto after = site_.cache->Lookups();
  EXPECT_EQ(after.hits, before.hits);
  EXPECT_EQ(after.misses, before.misses);
  const auto sent = site_.statements->Take();
  ASSERT_EQ(sent.size(), 20u);
  EXPECT_EQ(sent[0].text, sent[19].text);
  EXPECT_THAT(sent[0].text, Not(HasSubstr("сервер")));
  ASSERT_FALSE(sent[19].params.empty());
  EXPECT_EQ(sent[19].params[0].Text(), "сервер19");

  EXPECT_TRUE(Shows(Search("кеширование").body, "Ничего не найдено"));
  site_.db.Exec("UPDATE article SET title = 'Кеширование страниц' WHERE url = 'other'");
  EXPECT_TRUE(Shows(Search("кеширование").body, "<mark>Кеширование</mark> страниц"));
}

}  // namespace
