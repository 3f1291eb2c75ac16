/*
 * Checks the tag repository against a scratch PostgreSQL database in two ways. One test records
 * what each call sends and compares statement text and bound values; the others store rows and
 * compare what the reads give back. Tags go in through the repository under test, while articles
 * and their links are written as plain SQL beside it. The ids that the database generates tie
 * these together, so a test creates its tags and articles first and links them afterwards.
 */
#include "internal/repositories/tag.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "sql/testing/scratch_pool.h"
#include "sql/testing/statement_log.h"
#include "support/postgres.h"

namespace {

using models::Tag;
using sql::testing::SentStatement;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// GoogleTest builds a new fixture for each test, and the tests count on an empty tag table at the
// start: EmptyListsAreNoError expects no rows before it stores its first tag.
class TagRepositoryTest : public ::testing::Test {
 protected:
  // Add returns only a status, so the generated id is read back through the pool by the slug. A
  // failed insert is recorded as a test failure without stopping the test; the ID is 0 when the
  // query gives none.
  Tag Stored(const std::string& name, const std::string& url) {
    EXPECT_TRUE(repo_->Add({0, name, url}));
    auto id = pool_->QueryValue<std::int64_t>("SELECT id FROM tag WHERE url = $1", {url});
    return {id.value_or(0), name, url};
  }
  // RETURNING hands the new id back as text, hence the conversion. The url is pasted into a quoted
  // SQL literal, so it has to be plain text without quotes.
  std::int64_t AddArticle(const std::string& url, bool active) {
    return std::stoll(db_.QueryValue(
        "INSERT INTO article (url, publish_time, title, text, is_active) VALUES ('" + url +
        "', '2024-03-05', 'T', 'B', " + (active ? "true" : "false") + ") RETURNING id"));
  }
  void Link(std::int64_t article_id, const Tag& tag) {
    db_.Exec("INSERT INTO article_tag (article_id, tag_id) VALUES (" + std::to_string(article_id) +
             ", " + std::to_string(tag.ID) + ")");
  }
  // A failed read turns into an empty list here; tests that look at the error itself call GetAll
  // directly.
  std::vector<Tag> All() { return repo_->GetAll().value_or(std::vector<Tag>{}); }

  // Members are built in this order and destroyed in reverse: the database has to exist before the
  // pool opens on it, and the repository needs the pool.
  support::pg::ScratchDatabase db_;
  std::shared_ptr<sql::Pool> pool_ = sql::testing::OpenPool(db_);
  std::shared_ptr<repositories::TagRepository> repo_ = repositories::InitTagRepository(pool_);
};

TEST_F(TagRepositoryTest, SendsEachStatementWithItsValuesBound) {
  sql::testing::StatementLog log(*pool_);
  // The ID of 7 tells the two writes apart: Add must not bind it, while Update binds it last, as
  // "7".
  Tag tag{7, "Name", "slug"};
  // Each entry holds a name, a call and the statement with the values expected from it. The calls'
  // results are dropped, since only what was sent counts; ids such as 3 or 5 need not exist. Bound
  // numbers are compared in their text form.
  sql::testing::ExpectEachSends(
      log,
      {
          {"GetAllUsed",
           [&] { (void)repo_->GetAllUsed(); },
           {"SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND "
            "at.article_id IN (SELECT id FROM article WHERE is_active = true) GROUP BY t.id",
            {}}},
          {"GetByURL",
           [&] { (void)repo_->GetByURL("a'b"); },
           {"SELECT id, url, tag FROM tag WHERE url = $1 LIMIT 1", {"a'b"}}},
          {"GetByID",
           [&] { (void)repo_->GetByID(3); },
           {"SELECT id, url, tag FROM tag WHERE id = $1 LIMIT 1", {"3"}}},
          {"GetAll", [&] { (void)repo_->GetAll(); }, {"SELECT id, url, tag FROM tag", {}}},
          {"GetByArticleID",
           [&] { (void)repo_->GetByArticleID(5); },
           {"SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND "
            "at.article_id = $1",
            {"5"}}},
          {"IsUsed",
           [&] { (void)repo_->IsUsed(4); },
           {"SELECT COUNT(tag_id) FROM article_tag WHERE tag_id = $1", {"4"}}},
          {"Add",
           [&] { (void)repo_->Add(tag); },
           {"INSERT INTO tag (tag,url) VALUES ($1,$2)", {"Name", "slug"}}},
          {"Update",
           [&] { (void)repo_->Update(tag); },
           {"UPDATE tag SET tag = $1, url = $2 WHERE id = $3", {"Name", "slug", "7"}}},
          {"Delete", [&] { (void)repo_->Delete(8); }, {"DELETE FROM tag WHERE id = $1", {"8"}}},
      });
}

TEST_F(TagRepositoryTest, UsedTagsCountOnlyLinksToActiveArticles) {
  Tag popular = Stored("Popular", "popular");
  Tag drafts_only = Stored("Drafts only", "drafts-only");
  Tag unlinked = Stored("Unlinked", "unlinked");
  for (const char* url : {"a", "b", "c"}) Link(AddArticle(url, true), popular);
  std::int64_t draft = AddArticle("draft", false);
  // The draft is the only link of drafts_only and a fourth link of popular, so it must neither
  // bring the first into the used list nor push the second out.
  Link(draft, drafts_only);
  Link(draft, popular);

  auto used = repo_->GetAllUsed();
  ASSERT_TRUE(used.has_value()) << used.error().Text();
  EXPECT_THAT(*used, ElementsAre(popular));  // once, although three articles carry it
  EXPECT_THAT(All(), UnorderedElementsAre(popular, drafts_only, unlinked));

  // IsUsed reads the link table alone and so answers more widely than GetAllUsed: drafts_only is
  // absent from the list above, yet counts as used. The unknown id is the sum of the three real
  // ones plus 1000, which is larger than each of them.
  struct Case {
    const char* name;
    std::int64_t id;
    bool used;
  } cases[] = {
      {"linked to active articles", popular.ID, true},
      {"linked to an inactive article only", drafts_only.ID, true},
      {"without links", unlinked.ID, false},
      {"unknown id", popular.ID + drafts_only.ID + unlinked.ID + 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = repo_->IsUsed(c.id);
    ASSERT_TRUE(answer.has_value()) << answer.error().Text();
    EXPECT_EQ(*answer, c.used);
  }
}

TEST_F(TagRepositoryTest, EmptyListsAreNoError) {
  EXPECT_THAT(repo_->GetAll().value(), IsEmpty());
  EXPECT_THAT(repo_->GetAllUsed().value(), IsEmpty());
  // From here the tag table has a row, but without a link to an active article the used list stays
  // empty.
  Stored("Lonely", "lonely");
  std::int64_t bare_article = AddArticle("bare", true);
  EXPECT_THAT(repo_->GetAllUsed().value(), IsEmpty());
  EXPECT_THAT(repo_->GetByArticleID(bare_article).value(), IsEmpty());
  // An unknown article gives the same empty list as one without tags, so a caller cannot tell the
  // two apart by this call.
  EXPECT_THAT(repo_->GetByArticleID(bare_article + 1000).value(), IsEmpty());
}

TEST_F(TagRepositoryTest, TagsOfAnArticle) {
  Tag first = Stored("First", "first");
  Tag second = Stored("Second", "second");
  Stored("Elsewhere", "elsewhere");
  // The article is inactive on purpose: GetByArticleID does not look at the article's state, so a
  // draft gives its tags too.
  std::int64_t article = AddArticle("a", false);
  Link(article, first);
  Link(article, second);
  auto tags = repo_->GetByArticleID(article);
  ASSERT_TRUE(tags.has_value()) << tags.error().Text();
  EXPECT_THAT(*tags, UnorderedElementsAre(first, second));
}

TEST_F(TagRepositoryTest, SingleReadsFindBySlugOrIdAndMissingOnesGiveNoRows) {
  Tag go = Stored("Go", "go");
  // The quote and the semicolon would break a statement that had the slug pasted into its text;
  // bound as a value, they are matched literally.
  Tag odd = Stored("Odd", "o'd;d");
  EXPECT_EQ(repo_->GetByURL("go"), go);
  EXPECT_EQ(repo_->GetByURL("o'd;d"), odd);
  EXPECT_EQ(repo_->GetByID(go.ID), go);

  // "Go" is the tag's name, while its slug is "go": the lookup compares the url column only,
  // letter case included.
  auto by_url = repo_->GetByURL("Go");
  ASSERT_FALSE(by_url.has_value());
  EXPECT_TRUE(by_url.error().Is(sql::ErrNoRows));
  EXPECT_EQ(by_url.error().Text(), "sql: no rows in result set");
  auto by_id = repo_->GetByID(go.ID + odd.ID + 1000);
  ASSERT_FALSE(by_id.has_value());
  EXPECT_EQ(by_id.error(), sql::NoRowsError());
}

TEST_F(TagRepositoryTest, AddIgnoresTheIdAndUpdateAndDeleteOfUnknownIdsChangeNothing) {
  ASSERT_TRUE(repo_->Add({7, "Seven", "seven"}));
  Tag seven = repo_->GetByURL("seven").value();
  EXPECT_NE(seven.ID, 7);
  EXPECT_EQ(seven.Tag, "Seven");

  ASSERT_TRUE(repo_->Update({seven.ID, "Renamed", "renamed"}));
  EXPECT_THAT(All(), ElementsAre(Tag{seven.ID, "Renamed", "renamed"}));

  std::int64_t unknown = seven.ID + 1000;
  // An UPDATE or DELETE that matches no row is a success in SQL, so the status is good and only
  // the unchanged list shows that nothing happened.
  EXPECT_TRUE(repo_->Update({unknown, "Ghost", "ghost"}));
  EXPECT_TRUE(repo_->Delete(unknown));
  EXPECT_THAT(All(), ElementsAre(Tag{seven.ID, "Renamed", "renamed"}));

  ASSERT_TRUE(repo_->Delete(seven.ID));
  EXPECT_THAT(All(), IsEmpty());
}

TEST_F(TagRepositoryTest, NullInAnyColumnFailsTheWholeList) {
  Stored("Fine", "fine");
  Stored("Broken", "broken");
  // The constraint has to go first, or the database would refuse the NULL stored by the next
  // statement.
  db_.Exec("ALTER TABLE tag ALTER COLUMN tag DROP NOT NULL");
  db_.Exec("UPDATE tag SET tag = NULL WHERE url = 'broken'");
  // The readable row "fine" is not returned on its own: one row that cannot be scanned turns the
  // whole result into an error.
  auto all = repo_->GetAll();
  ASSERT_FALSE(all.has_value());
  EXPECT_TRUE(all.error().Is(sql::Errc::kScan));
  auto one = repo_->GetByURL("broken");
  ASSERT_FALSE(one.has_value());
  EXPECT_TRUE(one.error().Is(sql::Errc::kScan));
}

TEST_F(TagRepositoryTest, DatabaseErrorsComeBackUnchanged) {
  Stored("Taken", "taken");
  // The names differ, so it is the shared slug that collides. 23505 is PostgreSQL's SQLSTATE for a
  // unique violation, and both it and the server's message must survive the way through the
  // repository.
  auto duplicate = repo_->Add({0, "Other", "taken"});
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(sql::SqlStateOf(duplicate.error()), "23505");
  EXPECT_THAT(duplicate.error().Text(),
              ::testing::HasSubstr("duplicate key value violates unique constraint"));
}

}  // namespace
