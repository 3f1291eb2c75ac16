// The sources of Markdown articles against a scratch database: a row per article, replaced in
// place, gone with its article.
#include "internal/repositories/article_source.h"

#include <gtest/gtest.h>

#include "sql/testing/scratch_pool.h"
#include "support/postgres.h"

namespace {

using models::ArticleSource;

class ArticleSourceRepositoryTest : public ::testing::Test {
 protected:
  // The members are ready before this body runs. Articles 1 and 2 must exist first, since a source
  // row refers to its article.
  ArticleSourceRepositoryTest() {
    db_.Exec(
        "INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES "
        "(1, 'a', '2024-03-05', 'A', '<p>a</p>', true), (2, 'b', '2024-03-05', 'B', 'b', true)");
  }
  // A failed query is recorded as a test failure and then reads as no row, so the test goes on to
  // its next check.
  std::optional<ArticleSource> Get(std::int64_t id) {
    auto found = repo_->Get(id);
    EXPECT_TRUE(found) << found.error().Text();
    return found.value_or(std::nullopt);
  }

  // Declaration order matters: the pool opens on the database and the repository uses the pool;
  // destruction runs in reverse.
  support::pg::ScratchDatabase db_;
  std::shared_ptr<sql::Pool> pool_ = sql::testing::OpenPool(db_);
  std::shared_ptr<repositories::ArticleSourceRepository> repo_ =
      repositories::InitArticleSourceRepository(pool_);
};

TEST_F(ArticleSourceRepositoryTest, SavesReplacesAndDeletesOneRowPerArticle) {
  EXPECT_EQ(Get(1), std::nullopt) << "an HTML article has none";
  const ArticleSource first{1, "markdown", "# Заголовок\n\n`a && b`", "aa11"};
  ASSERT_TRUE(repo_->Save(first));
  EXPECT_EQ(Get(1), first);

  // Backdates the row, so the later check sees a new time without depending on how fast the test
  // runs.
  db_.Exec("UPDATE article_source SET updated_at = '2000-01-01'");
  // The SQL inside this text must come back as plain text, which shows that it was bound as a
  // value.
  const ArticleSource second{1, "markdown", "Другой текст; DROP TABLE article;", "bb22"};
  ASSERT_TRUE(repo_->Save(second));
  EXPECT_EQ(Get(1), second);
  EXPECT_EQ(db_.QueryValue("SELECT count(*) FROM article_source"), "1");
  EXPECT_EQ(db_.QueryValue("SELECT updated_at > '2000-01-02' FROM article_source"), "t")
      << "the time of the change";

  ASSERT_TRUE(repo_->Delete(1));
  EXPECT_EQ(Get(1), std::nullopt);
  EXPECT_TRUE(repo_->Delete(1)) << "deleting what is not there is no error";
  EXPECT_FALSE(repo_->Save({99, "markdown", "x", "cc"})) << "no such article";
}

TEST_F(ArticleSourceRepositoryTest, ASourceGoesWithItsArticle) {
  ASSERT_TRUE(repo_->Save({1, "markdown", "a", "aa"}));
  ASSERT_TRUE(repo_->Save({2, "markdown", "b", "bb"}));
  // Deletes by plain SQL, past the repository, so only the foreign key's cascade can remove source
  // 1; source 2 must stay.
  db_.Exec("DELETE FROM article WHERE id = 1");
  EXPECT_EQ(Get(1), std::nullopt);
  EXPECT_EQ(Get(2), (ArticleSource{2, "markdown", "b", "bb"}));
}

}  // namespace
