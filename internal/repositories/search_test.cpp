#include "internal/repositories/search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/repositories/article.h"
#include "sql/testing/scratch_pool.h"
#include "support/postgres.h"

namespace {

using models::kMatchEnd;
using models::kMatchStart;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

std::string Marked(const std::string& word) {
  return std::string(kMatchStart) + word + std::string(kMatchEnd);
}

class SearchRepositoryTest : public ::testing::Test {
 protected:
  // Stores an article of day `day` of March 2024 and returns its slug.
  std::string Add(const std::string& url, const std::string& title, const std::string& teaser,
                  const std::string& body, bool active = true, unsigned day = 1) {
    models::Article a;
    a.URL = url;
    a.Title = title;
    a.PreviewText = {teaser, !teaser.empty()};
    a.Text = body;
    a.IsActive = active;
    a.PublishTime = timeutil::MidnightUtc(2024, 3, day);
    auto id = articles_->Add(a);
    EXPECT_TRUE(id.has_value()) << id.error().Text();
    return url;
  }

  std::vector<models::SearchHit> Search(const std::string& query, std::int64_t limit = 20) {
    auto hits = search_->Search(query, limit);
    EXPECT_TRUE(hits.has_value()) << query << ": " << hits.error().Text();
    return hits.value_or(std::vector<models::SearchHit>{});
  }

  std::vector<std::string> Slugs(const std::string& query, std::int64_t limit = 20) {
    std::vector<std::string> slugs;
    for (const auto& hit : Search(query, limit)) slugs.push_back(hit.URL);
    return slugs;
  }

  support::pg::ScratchDatabase db_;
  std::shared_ptr<sql::Pool> pool_ = sql::testing::OpenPool(db_);
  std::shared_ptr<repositories::ArticleRepository> articles_ =
      repositories::InitArticleRepository(pool_);
  std::shared_ptr<repositories::SearchRepository> search_ =
      repositories::InitSearchRepository(pool_);
};

// Words match in any of their forms, the web-search syntax works, and whatever else a visitor
// types is read as words: punctuation, SQL and tsquery operators and markup never fail the
// statement and never match by themselves.
TEST_F(SearchRepositoryTest, FindsWordsInAnyFormAndReadsAnyInputAsWords) {
  Add("nginx", "Настройка сервера", "Как собрать nginx", "<p>Обратный прокси перед сервером.</p>");
  Add("postgres", "Базы данных", "PostgreSQL на серверах", "<p>Индексы и запросы.</p>");
  Add("cpp", "Шаблоны C++", "", "<p class=\"подсветка\">Серверы &amp; клиенты на C++</p>");
  Add("home", "Домашняя страница", "О себе", "<p>Ничего технического.</p>");

  struct Case {
    std::string query;
    std::vector<std::string> found;  // in any order
  } cases[] = {
      {"серверы", {"nginx", "postgres", "cpp"}},
      {"сервер", {"nginx", "postgres", "cpp"}},
      {"СЕРВЕРАМИ", {"nginx", "postgres", "cpp"}},
      {"индексом", {"postgres"}},
      {"сервер -nginx", {"postgres", "cpp"}},
      {"\"настройка сервера\"", {"nginx"}},
      {"прокси or шаблон", {"nginx", "cpp"}},
      {"сервер:*", {"nginx", "postgres", "cpp"}},
      {"серв:*", {}},
      {"подсветка", {}},  // a class name of the body's markup is not its text
      {"p", {}},
      {"amp", {}},
      {"'", {}},
      {"%", {}},
      {"&", {}},
      {"&amp;", {}},
      {"' OR 1=1 --", {}},
      {"сервер' OR '1'='1", {"nginx", "postgres", "cpp"}},
      {"%сервер%", {"nginx", "postgres", "cpp"}},
      {"сервер & !клиенты", {"cpp"}},  // no tsquery operator: both words must be there
      {"<script>alert(1)</script>", {}},
      {"<p>", {}},
      {"и", {}},  // a stop word only
      {"", {}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_THAT(Slugs(c.query), ::testing::UnorderedElementsAreArray(c.found));
  }
}

TEST_F(SearchRepositoryTest, DraftsAreNeverFound) {
  Add("draft", "Черновик о серверах", "Серверы", "<p>Сервер, сервер, сервер.</p>", false);
  Add("published", "Заметки", "", "<p>Один сервер.</p>");
  EXPECT_THAT(Slugs("сервер"), ElementsAreArray({"published"}));
  EXPECT_THAT(Slugs("черновик"), IsEmpty());
}

// The title outranks the teaser, which outranks the body; equal ranks keep the newest first.
// The limit keeps the best.
TEST_F(SearchRepositoryTest, RanksTitleAboveTeaserAboveBodyAndKeepsTheBest) {
  Add("in-body", "Заметка первая", "Про разное", "<p>Здесь есть компилятор.</p>", true, 5);
  Add("in-title", "Компилятор", "Про разное", "<p>Здесь ничего.</p>", true, 1);
  Add("in-teaser", "Заметка вторая", "Про компиляторы", "<p>Здесь ничего.</p>", true, 3);
  Add("in-body-older", "Заметка третья", "Про разное", "<p>Здесь есть компилятор.</p>", true, 2);
  EXPECT_THAT(Slugs("компиляторы"),
              ElementsAreArray({"in-title", "in-teaser", "in-body", "in-body-older"}));
  EXPECT_THAT(Slugs("компиляторы", 2), ElementsAreArray({"in-title", "in-teaser"}));
}

// Marks surround the found words; the title comes whole and as typed, the snippet is HTML text
// throughout: no tag of the body, its entities as they were, the teaser's ampersand as an entity.
TEST_F(SearchRepositoryTest, MarksTheFoundWordsInTheTitleAndTheSnippet) {
  Add("marks", "Серверы <и> клиенты", "Про серверы и R&D",
      "<h2 id=\"x\">Раздел</h2><p>Один <strong>сервер</strong> &lt;b&gt; и ещё текст.</p>");
  auto hits = Search("сервер");
  ASSERT_EQ(hits.size(), 1u);
  const models::SearchHit& hit = hits[0];
  EXPECT_EQ(hit.Title, "Серверы <и> клиенты");
  EXPECT_EQ(hit.MarkedTitle, Marked("Серверы") + " <и> клиенты");
  EXPECT_THAT(hit.MarkedSnippet, HasSubstr(Marked("серверы") + " и R&amp;D"));
  EXPECT_THAT(hit.MarkedSnippet, HasSubstr(Marked("сервер")));
  EXPECT_THAT(hit.MarkedSnippet, HasSubstr("&lt;b&gt;"));
  EXPECT_THAT(hit.MarkedSnippet, Not(HasSubstr("<")));
  EXPECT_THAT(hit.MarkedSnippet, Not(HasSubstr("strong")));
  EXPECT_EQ(hit.PublishTime, timeutil::MidnightUtc(2024, 3, 1));
}

// A body longer than the document holds is saved all the same and its words count up to the
// document's bound. Snippets come from a body's start: a word found further on gets the start,
// unmarked, and a snippet stays short whatever the body's length.
TEST_F(SearchRepositoryTest, LongBodiesAreSavedAndSearchedUpToTheBound) {
  std::string words;  // 1.6 MB of distinct words: more than a document can hold
  for (int i = 100000; i < 300000; ++i) {
    words += 'x';
    words += std::to_string(i);
    words += ' ';
  }
  std::string filler;  // 60,000 characters
  for (int i = 0; i < 10000; ++i) filler += "слово ";
  Add("long", "Длинная", "", "<p>первое " + words + " последнее</p>");
  Add("deep", "Глубокая", "", "<p>" + filler + "</p><p>глубоко</p>");
  EXPECT_THAT(Slugs("первое"), ElementsAreArray({"long"}));
  EXPECT_THAT(Slugs("x100001"), ElementsAreArray({"long"}));
  EXPECT_THAT(Slugs("последнее"), IsEmpty());

  auto first = Search("первое");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_THAT(first[0].MarkedSnippet, HasSubstr(Marked("первое") + " x100000 x100001"));
  EXPECT_LT(first[0].MarkedSnippet.size(), 1000u);
  auto deep = Search("глубоко");
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_THAT(deep[0].MarkedSnippet, HasSubstr("слово слово"));
  EXPECT_THAT(deep[0].MarkedSnippet, Not(HasSubstr(std::string(kMatchStart))));
  EXPECT_LT(deep[0].MarkedSnippet.size(), 1000u);
}

// The statement matches on the indexed column: with sequential scans ruled out the planner still
// finds a plan, through the index.
TEST_F(SearchRepositoryTest, TheStatementIsServedByTheIndex) {
  Add("one", "Сервер", "", "<p>Текст</p>");
  std::string plan = db_.QueryValue(
      std::string("SET enable_seqscan = off; PREPARE s(text, bigint) AS ") +
      repositories::kSearchStatement + "; EXPLAIN (FORMAT JSON) EXECUTE s('сервер', 20)");
  EXPECT_THAT(plan, HasSubstr("\"Index Name\": \"article_search_idx\"")) << plan;
}

}  // namespace
