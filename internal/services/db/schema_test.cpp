// The schema in db/schema.sql, applied to fresh databases and held to what the statements of the
// repositories need from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sql/pool.h"
#include "sql/testing/scratch_pool.h"
#include "support/postgres.h"

namespace {

using namespace std::chrono;

// The pool is declared after the database because its initializer uses it; in reverse, the pool is
// destroyed first, while its database still stands. Each test gets a new fixture, so no rows pass
// from one test to another.
class SchemaTest : public ::testing::Test {
 protected:
  // The statement is part of the failure message, since one test runs many. A failed ASSERT
  // returns from this helper, not from the test that called it.
  void Run(const std::string& statement, const sql::Params& params = {}) {
    auto done = pool_->Exec(statement, params);
    ASSERT_TRUE(done.has_value()) << statement << ": " << done.error().Text();
  }

  support::pg::ScratchDatabase db_;  // with the schema applied
  std::shared_ptr<sql::Pool> pool_ = sql::testing::OpenPool(db_);
};

TEST_F(SchemaTest, ApplyingAgainKeepsTablesAndRows) {
  Run("INSERT INTO tag (tag, url) VALUES ('Go', 'go')");
  db_.Exec(support::pg::ReadSourceFile("db/schema.sql"));
  EXPECT_EQ(db_.QueryValue("SELECT url FROM tag"), "go");
  // Counts the tables in the public schema, so a table added to schema.sql has to change this
  // number too.
  EXPECT_EQ(db_.QueryValue("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "6");
}

// A database made before accounts kept their revocation time gets it on the next application,
// every existing account with none; applying again keeps what was stored.
TEST_F(SchemaTest, AnOlderUserTableGetsTheRevocationTime) {
  // Brings the table back to its older shape. The account is then inserted before the schema is
  // applied, so that the new column has an existing row to fill.
  db_.Exec(R"(ALTER TABLE "user" DROP COLUMN tokens_revoked_at)");
  Run(R"(INSERT INTO "user" (username, password) VALUES ('author', 'hash'))");
  db_.Exec(support::pg::ReadSourceFile("db/schema.sql"));
  EXPECT_EQ(db_.QueryValue(R"(SELECT tokens_revoked_at FROM "user")"), "0");
  // A value other than the default: dropping and making the column anew on the next application
  // would turn it back to 0.
  Run(R"(UPDATE "user" SET tokens_revoked_at = 1700000000)");
  db_.Exec(support::pg::ReadSourceFile("db/schema.sql"));
  EXPECT_EQ(db_.QueryValue(R"(SELECT tokens_revoked_at FROM "user")"), "1700000000");
}

// A database made before the search document gets it on the next application, made for the rows
// it already holds and indexed; applying again leaves the one column and index there.
TEST_F(SchemaTest, AnOlderArticleTableGetsTheSearchDocument) {
  db_.Exec("ALTER TABLE article DROP COLUMN search_document");  // and its index
  // Stored while the column is missing, so the document read below can come from nothing but the
  // application of the schema.
  Run("INSERT INTO article (url, publish_time, title, text, is_active) VALUES "
      "('a', '2024-03-05', 'Серверы', '<p class=\"подсветка\">текст</p>', true)");
  for (int application = 0; application < 2; ++application) {
    db_.Exec(support::pg::ReadSourceFile("db/schema.sql"));
    // The title word is reduced to its stem at position 1 with weight A, and the body word follows
    // at position 2 with weight C. The class name inside the tag is absent: markup must not become
    // searchable.
    EXPECT_EQ(db_.QueryValue("SELECT search_document::text FROM article"),
              "'сервер':1A 'текст':2C");
    EXPECT_EQ(
        db_.QueryValue("SELECT count(*) FROM pg_indexes WHERE indexname = "
                       "'article_search_idx' AND indexdef LIKE '%USING gin (search_document)'"),
        "1");
  }
}

TEST_F(SchemaTest, RefusesRowsTheSystemMustNeverHold) {
  // These rows are what the cases collide with. They also give the updates to NULL something to
  // fail on, since an update of an empty table succeeds without touching a row.
  Run("INSERT INTO article (url, publish_time, title, text, is_active) VALUES "
      "('a', '2024-03-05', 'A', 'body', true)");
  Run("INSERT INTO tag (tag, url) VALUES ('T', 't')");
  Run("INSERT INTO article_tag (article_id, tag_id) SELECT a.id, t.id FROM article a, tag t");
  Run(R"(INSERT INTO "user" (username, password) VALUES ('author', 'hash'))");
  struct Case {
    const char* statement;
    const char* sqlstate;
  } cases[] = {
      {"INSERT INTO article (url, publish_time, title, text, is_active) VALUES "
       "('a', '2024-03-06', 'B', 'other', false)",
       "23505"},
      {"INSERT INTO tag (tag, url) VALUES ('Other', 't')", "23505"},
      {R"(INSERT INTO "user" (username, password) VALUES ('author', 'other'))", "23505"},
      {"INSERT INTO article_tag (article_id, tag_id) SELECT article_id, tag_id FROM article_tag",
       "23505"},
      {"INSERT INTO article_tag (article_id, tag_id) VALUES (999, (SELECT id FROM tag))", "23503"},
      {"INSERT INTO article_tag (article_id, tag_id) VALUES ((SELECT id FROM article), 999)",
       "23503"},
      {"UPDATE article SET text = NULL", "23502"},
      {"UPDATE article SET is_active = NULL", "23502"},
      {"UPDATE tag SET tag = NULL", "23502"},
      {R"(UPDATE "user" SET updated_at = NULL)", "23502"},
  };
  // In PostgreSQL's codes 23505 is a duplicate key, 23503 a reference to a row that does not exist
  // and 23502 a NULL where none is allowed. A refused statement changes nothing, so the cases do
  // not affect one another.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    auto refused = pool_->Exec(c.statement);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(sql::SqlStateOf(refused.error()), c.sqlstate) << refused.error().Text();
  }
}

TEST_F(SchemaTest, LinksGoWithEitherEnd) {
  Run("INSERT INTO article (url, publish_time, title, text, is_active) VALUES "
      "('a', '2024-03-05', 'A', 'body', true), ('b', '2024-03-05', 'B', 'body', true)");
  Run("INSERT INTO tag (tag, url) VALUES ('T', 't'), ('U', 'u')");
  // The join pairs 2 articles with 2 tags, which makes 4 links. Deleting article a leaves the 2
  // links of b, and deleting tag t then leaves the one between b and u.
  Run("INSERT INTO article_tag (article_id, tag_id) SELECT a.id, t.id FROM article a, tag t");
  Run("DELETE FROM article WHERE url = 'a'");
  EXPECT_EQ(db_.QueryValue("SELECT count(*) FROM article_tag"), "2");
  Run("DELETE FROM tag WHERE url = 't'");
  EXPECT_EQ(db_.QueryValue("SELECT count(*) FROM article_tag"), "1");
}

TEST_F(SchemaTest, GeneratesIdsAndUserTimesAndReadsNowTextAsTheClock) {
  std::int64_t first = 0, second = 0;
  ASSERT_TRUE(pool_->QueryRow(
      R"(INSERT INTO "user" (username, password) VALUES ('a', 'h') RETURNING id)", {}, first));
  ASSERT_TRUE(pool_->QueryRow(
      R"(INSERT INTO "user" (username, password) VALUES ('b', 'h') RETURNING id)", {}, second));
  EXPECT_GT(second, first);
  // Both times can be equal to the microsecond because now() stands still within a transaction.
  EXPECT_EQ(
      db_.QueryValue(
          R"(SELECT bool_and(created_at = updated_at AND created_at > now() - interval '1 minute') FROM "user")"),
      "t");
  // Moves the time far back first, so that the recent time read below can come from the next
  // update alone.
  Run(R"(UPDATE "user" SET updated_at = '2000-01-01')");
  // NOW() travels here as a bound text value, not as a call in the statement, so it is the
  // server's reading of timestamp text that has to turn it into the present time.
  Run(R"(UPDATE "user" SET updated_at = $1 WHERE id = $2)", {"NOW()", first});
  EXPECT_EQ(
      db_.QueryValue(
          R"(SELECT updated_at > now() - interval '1 minute' FROM "user" WHERE username = 'a')"),
      "t");
}

TEST_F(SchemaTest, PublishTimeGivesBackTheWrittenDateInAnySessionZone) {
  // The zones lie on both sides of UTC. Midnight UTC on 5 March is 16:00 on 4 March in Los
  // Angeles, so a date taken in the session's zone would come back as the 4th.
  for (const char* zone : {"America/Los_Angeles", "Pacific/Kiritimati", "UTC"}) {
    SCOPED_TRACE(zone);
    // The setting applies to sessions started afterwards, so the fixture's own pool cannot be used
    // for this.
    db_.Exec(std::string("ALTER DATABASE ") + db_.Name() + " SET timezone TO '" + zone + "'");
    auto pool = sql::testing::OpenPool(db_);  // new sessions, in that zone
    // The rounds share one database and article urls are unique: the row of the round before has
    // to go first.
    ASSERT_TRUE(pool->Exec("DELETE FROM article"));
    ASSERT_TRUE(
        pool->Exec("INSERT INTO article (url, publish_time, title, text, is_active) "
                   "VALUES ('a', $1, 'A', 'body', true)",
                   {timeutil::MidnightUtc(2024, 3, 5)}));
    timeutil::ZonedTime read;
    ASSERT_TRUE(pool->QueryRow("SELECT publish_time FROM article", {}, read));
    auto local = read.Local();
    EXPECT_EQ(local.year, 2024);
    EXPECT_EQ(local.month, 3);
    EXPECT_EQ(local.day, 5);
  }
}

// The modification time feeds and sitemaps report: what moves it and what must not.
TEST_F(SchemaTest, AnArticlesModificationTimeMovesWhenItChanges) {
  Run("INSERT INTO article (url, publish_time, title, text, is_active) VALUES "
      "('a', '2024-03-05', 'A', 'body', true)");
  Run("INSERT INTO tag (tag, url) VALUES ('T', 't')");
  const std::string kOld = "2001-02-03 00:00:00+00";
  // Puts the time far in the past, so that a change that moves it to the present stands out.
  auto reset = [&] { Run("UPDATE article SET updated_at = '" + kOld + "'"); };
  auto moved = [&] {
    return db_.QueryValue("SELECT updated_at > now() - interval '1 minute' FROM article") == "t";
  };
  reset();
  // Shows that the reset itself works. If setting the time explicitly also moved it to the
  // present, the cases expecting no move could not pass.
  EXPECT_FALSE(moved()) << "a time set on purpose is kept";

  struct Case {
    const char* change;
    bool moves;
  } cases[] = {
      {"UPDATE article SET title = 'B'", true},
      {"UPDATE article SET url = 'b'", true},
      {"UPDATE article SET title = title, text = text", false},
      {"INSERT INTO article_tag (article_id, tag_id) SELECT a.id, t.id FROM article a, tag t",
       true},
      {"DELETE FROM article_tag", true},
      // A renamed tag would otherwise mark every article under it as new to every reader.
      {"UPDATE tag SET tag = 'U'", false},
  };
  // The order of the cases matters: the links are deleted after the case that inserts them, as a
  // delete that finds no link would move nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    reset();
    Run(c.change);
    EXPECT_EQ(moved(), c.moves);
  }
  // A new article starts at the time it is stored, not at its publication date, which lies years
  // back here.
  Run("INSERT INTO article (url, publish_time, title, text, is_active) VALUES "
      "('new', '2020-01-01', 'N', 'body', true)");
  EXPECT_EQ(db_.QueryValue("SELECT updated_at > now() - interval '1 minute' FROM article "
                           "WHERE url = 'new'"),
            "t");
}

// A database made before articles kept their modification time: each one starts at its
// publication date, and the date of the feed's ids is written once.
TEST_F(SchemaTest, AnOlderArticleTableGetsTheModificationTimeAndTheFeedItsDate) {
  // Takes away what the schema adds for modification times, the triggers included, so that the
  // article below is stored as an older database would have held it.
  db_.Exec(
      "DROP TRIGGER article_touch ON article; DROP TRIGGER article_tag_touch ON article_tag; "
      "ALTER TABLE article DROP COLUMN updated_at; DROP TABLE feed_identity");
  Run("INSERT INTO article (url, publish_time, title, text, is_active) VALUES "
      "('a', '2024-03-05', 'A', 'body', true)");
  db_.Exec(support::pg::ReadSourceFile("db/schema.sql"));
  // Converting to UTC keeps the printed text the same whatever zone the session has.
  EXPECT_EQ(db_.QueryValue("SELECT updated_at AT TIME ZONE 'UTC' FROM article"),
            "2024-03-05 00:00:00");
  // A date that today cannot be: a second row or a rewritten date after the next application would
  // show in the count or the minimum.
  Run("UPDATE feed_identity SET minted_on = '2019-05-06'");
  db_.Exec(support::pg::ReadSourceFile("db/schema.sql"));
  EXPECT_EQ(db_.QueryValue("SELECT count(*) || ' ' || min(minted_on) FROM feed_identity"),
            "1 2019-05-06");
  // Applying the schema again must not count as a change to the article either.
  EXPECT_EQ(db_.QueryValue("SELECT updated_at AT TIME ZONE 'UTC' FROM article"),
            "2024-03-05 00:00:00");
}

}  // namespace
