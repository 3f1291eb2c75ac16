/*
 * Runs the article-tag links through a scratch PostgreSQL database and checks both the exact SQL
 * sent and the rows left behind. The repository and the statement log share one pool, while the
 * setup inserts and Links go through the database object and stay out of the log. Taking the log
 * also empties it, so tests take it once after their setup calls and again after each call they
 * examine.
 */
#include "internal/repositories/article_tag.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sql/testing/scratch_pool.h"
#include "sql/testing/statement_log.h"
#include "support/postgres.h"

namespace {

using sql::testing::SentStatement;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ArticleTagRepositoryTest : public ::testing::Test {
 protected:
  ArticleTagRepositoryTest() {
    // Articles 1-2 and tags 1-9, so that links can name them by number.
    db_.Exec(
        "INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES "
        "(1, 'a1', '2024-03-05', 'T', 'B', true), (2, 'a2', '2024-03-05', 'T', 'B', true); "
        "INSERT INTO tag (id, tag, url) SELECT n, 't' || n, 't' || n FROM generate_series(1, 9) n");
  }
  // The stored links as "article:tag" pairs in order.
  std::string Links() const {
    // string_agg over no rows yields NULL, which coalesce turns into an empty text.
    return db_.QueryValue(
        "SELECT coalesce(string_agg(article_id || ':' || tag_id, ' ' ORDER BY article_id, tag_id), "
        "'') FROM article_tag");
  }

  // Declaration order matters: the pool needs the database, and the log and the repository need
  // the pool. Destruction runs the other way round.
  support::pg::ScratchDatabase db_;
  std::shared_ptr<sql::Pool> pool_ = sql::testing::OpenPool(db_);
  sql::testing::StatementLog log_{*pool_};
  std::shared_ptr<repositories::ArticleTagRepository> repo_ =
      repositories::InitArticleTagRepository(pool_);
};

TEST_F(ArticleTagRepositoryTest, AddSendsOneValueRowPerTagInOneStatement) {
  struct Case {
    std::int64_t article;
    std::vector<std::int64_t> tags;
    SentStatement sent;
    // The cases share one table, so this is the running total: the last case still lists 1:3 from
    // the first.
    const char* links_after;
  } cases[] = {
      {1, {3}, {"INSERT INTO article_tag (article_id,tag_id) VALUES ($1,$2)", {"1", "3"}}, "1:3"},
      {2,
       {3, 8},
       {"INSERT INTO article_tag (article_id,tag_id) VALUES ($1,$2),($3,$4)", {"2", "3", "2", "8"}},
       "1:3 2:3 2:8"},
      {1,
       {9, 5, 4},
       {"INSERT INTO article_tag (article_id,tag_id) VALUES ($1,$2),($3,$4),($5,$6)",
        {"1", "9", "1", "5", "1", "4"}},
       "1:3 1:4 1:5 1:9 2:3 2:8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent.text);
    auto added = repo_->Add(c.article, c.tags);
    ASSERT_TRUE(added.has_value()) << added.error().Text();
    // ElementsAre with one element demands exactly one statement; three tags sent as three inserts
    // would fail here.
    EXPECT_THAT(log_.Take(), ElementsAre(c.sent));
    EXPECT_EQ(Links(), c.links_after);
  }
}

TEST_F(ArticleTagRepositoryTest, DeleteSendsOnePlaceholderPerTagInOneStatement) {
  ASSERT_TRUE(repo_->Add(1, {1, 2, 3, 4, 5}));
  ASSERT_TRUE(repo_->Add(2, {3}));
  // Drops the two setup inserts, or the first case would find them ahead of its own DELETE.
  log_.Take();
  struct Case {
    std::vector<std::int64_t> tags;
    SentStatement sent;
    const char* links_after;
  } cases[] = {
      {{3},
       {"DELETE FROM article_tag WHERE article_id = $1 AND tag_id IN ($2)", {"1", "3"}},
       "1:1 1:2 1:4 1:5 2:3"},
      {{5, 1, 4},
       {"DELETE FROM article_tag WHERE article_id = $1 AND tag_id IN ($2,$3,$4)",
        {"1", "5", "1", "4"}},
       "1:2 2:3"},
      {{7, 8},  // links that do not exist
       {"DELETE FROM article_tag WHERE article_id = $1 AND tag_id IN ($2,$3)", {"1", "7", "8"}},
       "1:2 2:3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent.text);
    // The article is 1 throughout, so 2:3 must survive even the case that deletes tag 3.
    auto deleted = repo_->Delete(1, c.tags);
    ASSERT_TRUE(deleted.has_value()) << deleted.error().Text();
    EXPECT_THAT(log_.Take(), ElementsAre(c.sent));
    EXPECT_EQ(Links(), c.links_after);
  }
}

TEST_F(ArticleTagRepositoryTest, EmptyListsSendNothing) {
  ASSERT_TRUE(repo_->Add(1, {2}));
  log_.Take();
  // Without a tag there is no value row and IN () is a syntax error in PostgreSQL, so an empty
  // list succeeds without a statement.
  EXPECT_TRUE(repo_->Add(1, {}));
  EXPECT_TRUE(repo_->Delete(1, {}));
  EXPECT_THAT(log_.Take(), IsEmpty());
  EXPECT_EQ(Links(), "1:2");
}

TEST_F(ArticleTagRepositoryTest, DeleteByArticleIdRemovesEveryLinkOfThatArticleOnly) {
  ASSERT_TRUE(repo_->Add(1, {1, 2}));
  ASSERT_TRUE(repo_->Add(2, {1}));
  log_.Take();
  ASSERT_TRUE(repo_->DeleteByArticleID(1));
  EXPECT_THAT(log_.Take(),
              ElementsAre(SentStatement{"DELETE FROM article_tag WHERE article_id = $1", {"1"}}));
  EXPECT_EQ(Links(), "2:1");
  EXPECT_TRUE(repo_->DeleteByArticleID(1));  // nothing left to remove
  EXPECT_EQ(Links(), "2:1");
}

TEST_F(ArticleTagRepositoryTest, RefusedLinksChangeNothing) {
  ASSERT_TRUE(repo_->Add(1, {1}));
  log_.Take();
  struct Case {
    const char* name;
    std::int64_t article;
    std::vector<std::int64_t> tags;
    // 23505 is a unique violation, 23503 a foreign key violation.
    const char* sqlstate;
  } cases[] = {
      // The same tag twice yields two value rows with the same pair.
      {"repeated tag", 2, {4, 4}, "23505"},
      {"pair already stored", 1, {2, 1}, "23505"},
      {"unknown tag", 2, {3, 99}, "23503"},
      {"unknown article", 99, {3}, "23503"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto added = repo_->Add(c.article, c.tags);
    ASSERT_FALSE(added.has_value());
    EXPECT_EQ(sql::SqlStateOf(added.error()), c.sqlstate) << added.error().Text();
    EXPECT_EQ(log_.Take().size(), 1u);
    // One statement stands or falls as a whole: with {3, 99} the valid link 2:3 is not kept
    // either.
    EXPECT_EQ(Links(), "1:1");
  }
}

}  // namespace
