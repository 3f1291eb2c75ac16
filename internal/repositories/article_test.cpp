/*
 * Checks the article repository against a scratch PostgreSQL database, from the SQL it sends to
 * the records it stores and reads back. Most tests build a record with MakeArticle and save it
 * with Stored, which fills in the id the database gave it, so that whole records can be compared
 * afterwards. Tags and links are written with plain SQL, and raw queries check columns where a
 * read through the repository could hide a matching mistake in the write. The fixture owns the
 * database, so each test starts without articles.
 */
#include "internal/repositories/article.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "sql/testing/scratch_pool.h"
#include "sql/testing/statement_log.h"
#include "support/postgres.h"

namespace {

using models::Article;
using models::NullableText;
using sql::testing::SentStatement;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The flag marks the text as present, even when it is empty; NullableText{} stands for NULL.
NullableText Given(std::string text) { return NullableText{std::move(text), true}; }

// An article published at midnight UTC of the given day of March 2024, every text filled in.
Article MakeArticle(const std::string& url, bool active, unsigned day) {
  // The other texts derive from the url, so records with different urls differ in several fields.
  // The id is left for Stored or the test to set.
  Article a;
  a.URL = url;
  a.Title = "Title of " + url;
  a.PublishTime = timeutil::MidnightUtc(2024, 3, day);
  a.Text = "Body of " + url;
  a.PreviewText = Given("Preview of " + url);
  a.IsActive = active;
  a.Image = Given("/img/" + url + ".png");
  a.MetaKeywords = Given("keywords");
  a.MetaDescription = Given("description");
  return a;
}

// Lets a list of previews be expected in terms of the stored articles. The values are positional
// and must follow the member order of ArticlePreview.
models::ArticlePreview PreviewOf(const Article& a) {
  return {a.ID, a.URL, a.Title, a.PublishTime, a.PreviewText, a.Image};
}

class ArticleRepositoryTest : public ::testing::Test {
 protected:
  // Adds through the repository and returns the record as it is now stored.
  Article Stored(Article a) {
    // ASSERT macros need a function returning void, so a failed Add is recorded by EXPECT and the
    // test goes on with id 0.
    auto id = repo_->Add(a);
    EXPECT_TRUE(id.has_value()) << id.error().Text();
    a.ID = id.value_or(0);
    return a;
  }
  // Both rows must exist already, since foreign keys guard the link table.
  void Link(std::int64_t article_id, std::int64_t tag_id) {
    db_.Exec("INSERT INTO article_tag (article_id, tag_id) VALUES (" + std::to_string(article_id) +
             ", " + std::to_string(tag_id) + ")");
  }
  // The url doubles as the tag's name. It is pasted into the SQL between quotes, so it must not
  // contain a quote itself.
  std::int64_t AddTag(const std::string& url) {
    return std::stoll(db_.QueryValue("INSERT INTO tag (tag, url) VALUES ('" + url + "', '" + url +
                                     "') RETURNING id"));
  }

  // The pool is opened on the database and handed to the repository, so the members must stay in
  // this order.
  support::pg::ScratchDatabase db_;
  std::shared_ptr<sql::Pool> pool_ = sql::testing::OpenPool(db_);
  std::shared_ptr<repositories::ArticleRepository> repo_ =
      repositories::InitArticleRepository(pool_);
};

TEST_F(ArticleRepositoryTest, SendsEachStatementWithItsValuesBound) {
  Article a = MakeArticle("a-url", true, 5);
  // This id may show up only in Update, as $10. The insert binds nine values and leaves the id to
  // the database.
  a.ID = 42;
  // An absent image must be bound as NULL, which is the std::nullopt in the expected values.
  a.Image = NullableText{};
  sql::testing::StatementLog log(*pool_);
  const char* kFull =
      "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, "
      "is_active FROM article ";
  // Values appear in their text form, in the column order that the INSERT and the UPDATE share;
  // Update then needs only the id appended.
  const sql::Params kRecord = {
      "a-url",         "2024-03-05 00:00:00+00:00", "Title of a-url", std::nullopt,
      "Body of a-url", "Preview of a-url",          "keywords",       "description",
      "true"};
  sql::Params with_id = kRecord;
  with_id.emplace_back("42");
  // The results are discarded because only the statements matter here; on the empty table the
  // single reads find nothing anyway. The slug with a quote and a comment sign must arrive as a
  // bound value, with the SQL text still saying $1.
  sql::testing::ExpectEachSends(
      log,
      {
          {"GetAllPreview",
           [&] { (void)repo_->GetAllPreview(); },
           {"SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active "
            "= "
            "$1 ORDER BY publish_time DESC",
            {"true"}}},
          {"GetAll",
           [&] { (void)repo_->GetAll(); },
           {std::string(kFull) + "ORDER BY publish_time DESC", {}}},
          {"GetPreviewByTagID",
           [&] { (void)repo_->GetPreviewByTagID(7); },
           {"SELECT a.id, a.url, a.publish_time, a.title, a.preview_text, a.image FROM article a, "
            "article_tag at WHERE a.is_active = true AND at.article_id = a.id AND at.tag_id = $1 "
            "ORDER BY a.publish_time DESC",
            {"7"}}},
          {"GetByURL",
           [&] { (void)repo_->GetByURL("it's; --"); },
           {std::string(kFull) + "WHERE url = $1 LIMIT 1", {"it's; --"}}},
          {"GetByID",
           [&] { (void)repo_->GetByID(9); },
           {std::string(kFull) + "WHERE id = $1 LIMIT 1", {"9"}}},
          {"Add",
           [&] { (void)repo_->Add(a); },
           {"INSERT INTO article (url,publish_time,title,image,text,preview_text,meta_keywords,"
            "meta_desc,is_active) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9) RETURNING id",
            kRecord}},
          {"Update",
           [&] { (void)repo_->Update(a); },
           {"UPDATE article SET url = $1, publish_time = $2, title = $3, image = $4, text = $5, "
            "preview_text = $6, meta_keywords = $7, meta_desc = $8, is_active = $9 WHERE id = $10",
            with_id}},
          {"Delete", [&] { (void)repo_->Delete(3); }, {"DELETE FROM article WHERE id = $1", {"3"}}},
      });
}

TEST_F(ArticleRepositoryTest, ListsAreNewestFirstAndPreviewsShowOnlyActiveArticles) {
  // Stored as day 1, 20, 10, so neither insertion order nor its reverse gives the expected 20, 10,
  // 1.
  Article old_active = Stored(MakeArticle("old", true, 1));
  Article newest_active = Stored(MakeArticle("newest", true, 20));
  Article inactive = Stored(MakeArticle("draft", false, 10));

  auto previews = repo_->GetAllPreview();
  ASSERT_TRUE(previews.has_value()) << previews.error().Text();
  EXPECT_THAT(*previews, ElementsAre(PreviewOf(newest_active), PreviewOf(old_active)));

  auto all = repo_->GetAll();
  ASSERT_TRUE(all.has_value()) << all.error().Text();
  EXPECT_THAT(*all, ElementsAre(newest_active, inactive, old_active));
}

// The feed's one statement: the newest active articles up to the limit, each with its body and
// its own tags only (by name, none for an article without), and the moment it last changed.
TEST_F(ArticleRepositoryTest, FeedEntriesCarryBodyTagsAndModificationTime) {
  // By date the order is draft (20), newest (9), tagged (7), untagged (3). If drafts counted, the
  // draft would lead the feed and push the tagged article out of the two entries asked for below.
  Article untagged = Stored(MakeArticle("untagged", true, 3));
  Article tagged = Stored(MakeArticle("tagged", true, 7));
  Article newest = Stored(MakeArticle("newest", true, 9));
  Article draft = Stored(MakeArticle("draft", false, 20));
  std::int64_t zeta = AddTag("zeta"), alpha = AddTag("alpha"), other = AddTag("other");
  // Linked with zeta first, so that finding alpha first below shows the sorting by name.
  Link(tagged.ID, zeta);
  Link(tagged.ID, alpha);
  Link(newest.ID, other);
  Link(draft.ID, alpha);
  // Only the name changes, the url stays zeta. Quotes, brackets and Cyrillic letters must come
  // through unchanged, and the new name still sorts after alpha.
  db_.Exec("UPDATE tag SET tag = 'Тег \"с\" [скобками]' WHERE url = 'zeta'");
  // A fixed time far from the publish date, so that the two cannot be confused in the entry.
  db_.Exec("UPDATE article SET updated_at = '2024-04-01 10:20:30+00' WHERE url = 'tagged'");

  auto entries = repo_->GetFeedEntries(2);
  ASSERT_TRUE(entries.has_value()) << entries.error().Text();
  ASSERT_EQ(entries->size(), 2u);
  const models::FeedEntry& first = (*entries)[0];
  const models::FeedEntry& second = (*entries)[1];
  EXPECT_EQ(first.URL, "newest");
  EXPECT_EQ(first.Text, "Body of newest");
  // The expected id is 0 because the tags of a feed entry carry just their name and url.
  EXPECT_THAT(first.Tags, ElementsAre(models::Tag{0, "other", "other"}));
  EXPECT_EQ(second.URL, "tagged");
  EXPECT_EQ(second.Title, "Title of tagged");
  EXPECT_EQ(second.PreviewText, Given("Preview of tagged"));
  EXPECT_EQ(second.PublishTime.instant, timeutil::MidnightUtc(2024, 3, 7).instant);
  // 10:20:30 is 37,230 seconds after midnight UTC of 1 April.
  EXPECT_EQ(second.UpdateTime.instant, timeutil::MidnightUtc(2024, 4, 1).instant +
                                           std::chrono::seconds(10 * 3600 + 20 * 60 + 30));
  EXPECT_THAT(second.Tags, ElementsAre(models::Tag{0, "alpha", "alpha"},
                                       models::Tag{0, "Тег \"с\" [скобками]", "zeta"}));

  // A limit above the number of active articles returns all three, including the one without tags,
  // which a plain join with the links would lose.
  auto all = repo_->GetFeedEntries(50);
  ASSERT_TRUE(all.has_value()) << all.error().Text();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[2].URL, "untagged");
  EXPECT_TRUE((*all)[2].Tags.empty());

  auto sitemap = repo_->GetSitemapEntries();
  ASSERT_TRUE(sitemap.has_value()) << sitemap.error().Text();
  ASSERT_EQ(sitemap->size(), 3u);
  // The sitemap runs in the same order as the feed, so the tagged article is again second, with
  // the same modification time.
  EXPECT_EQ((*sitemap)[1], (models::SitemapEntry{"tagged", second.UpdateTime}));
  EXPECT_EQ((*sitemap)[2].URL, untagged.URL);

  auto date = repo_->GetFeedIdentityDate();
  ASSERT_TRUE(date.has_value()) << date.error().Text();
  // Ten characters is the length of a date written like 2024-03-05. Asking again must give the
  // same value.
  EXPECT_EQ(date->size(), 10u) << *date;
  EXPECT_EQ(repo_->GetFeedIdentityDate().value_or(""), *date);
}

TEST_F(ArticleRepositoryTest, EmptyListsAreNoError) {
  auto none = repo_->GetAll();
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  // With a draft as the only article the preview list is empty but still a success, while GetAll
  // returns the draft.
  Article inactive = Stored(MakeArticle("draft", false, 10));
  auto previews = repo_->GetAllPreview();
  ASSERT_TRUE(previews.has_value());
  EXPECT_TRUE(previews->empty());
  EXPECT_THAT(repo_->GetAll().value_or(std::vector<Article>{}), ElementsAre(inactive));
}

TEST_F(ArticleRepositoryTest, NullTextsReadAsInvalidAndInvalidTextsWriteNull) {
  Article bare = MakeArticle("bare", true, 3);
  bare.PreviewText = bare.Image = bare.MetaKeywords = bare.MetaDescription = NullableText{};
  bare = Stored(bare);
  // Asked in SQL because a write and a read that both mistook NULL for an empty text would still
  // agree with each other.
  EXPECT_EQ(db_.QueryValue("SELECT count(*) FROM article WHERE preview_text IS NULL AND image IS "
                           "NULL AND meta_keywords IS NULL AND meta_desc IS NULL"),
            "1");
  EXPECT_EQ(repo_->GetByID(bare.ID), bare);
  EXPECT_THAT(repo_->GetAllPreview().value_or(std::vector<models::ArticlePreview>{}),
              ElementsAre(PreviewOf(bare)));

  // An empty text is a value, not NULL.
  Article empty = MakeArticle("empty", true, 4);
  empty.PreviewText = Given("");
  empty = Stored(empty);
  // NULL never equals '', so the bare article above is not counted and the result is 1.
  EXPECT_EQ(db_.QueryValue("SELECT count(*) FROM article WHERE preview_text = ''"), "1");
  EXPECT_EQ(repo_->GetByURL("empty"), empty);
}

TEST_F(ArticleRepositoryTest, NullInAColumnThatMayNotBeNullFailsTheWholeRead) {
  Stored(MakeArticle("fine", true, 1));
  Article broken = Stored(MakeArticle("broken", true, 2));
  // The column normally refuses NULL; without this the UPDATE below would fail.
  db_.Exec("ALTER TABLE article ALTER COLUMN text DROP NOT NULL");
  db_.Exec("UPDATE article SET text = NULL WHERE url = 'broken'");

  // One unreadable row fails the list as a whole: the intact article is not returned as a partial
  // result.
  auto all = repo_->GetAll();
  ASSERT_FALSE(all.has_value());
  EXPECT_TRUE(all.error().Is(sql::Errc::kScan));
  // The message names the column, which tells a maintainer where the NULL sits.
  EXPECT_THAT(all.error().Text(), HasSubstr("name \"text\": converting NULL to string"));
  auto one = repo_->GetByID(broken.ID);
  ASSERT_FALSE(one.has_value());
  EXPECT_TRUE(one.error().Is(sql::Errc::kScan));
  // The previews do not read the body.
  EXPECT_EQ(repo_->GetAllPreview().value_or(std::vector<models::ArticlePreview>{}).size(), 2u);
}

TEST_F(ArticleRepositoryTest, SingleReadsFindBySlugOrIdActiveOrNot) {
  Article draft = Stored(MakeArticle("draft", false, 2));
  Article odd = Stored(MakeArticle("it's; DROP TABLE article; --", true, 3));
  // This slug is what remains of the odd one if it is cut at its quote, so such a cut would find
  // the wrong article.
  Stored(MakeArticle("it", true, 4));

  EXPECT_EQ(repo_->GetByURL("draft"), draft);
  EXPECT_EQ(repo_->GetByID(draft.ID), draft);
  EXPECT_EQ(repo_->GetByURL("it's; DROP TABLE article; --"), odd);

  // Near misses: the comparison is exact, so upper case and a trailing space do not match "draft",
  // and the quoted OR stays part of the value.
  for (const std::string slug : {"missing", "it' OR '1'='1", "DRAFT", "draft "}) {
    SCOPED_TRACE(slug);
    auto missing = repo_->GetByURL(slug);
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().Is(sql::ErrNoRows));
    EXPECT_EQ(missing.error().Text(), "sql: no rows in result set");
  }
  // PostgreSQL text cannot hold a NUL byte: refused before anything is sent.
  auto nul = repo_->GetByURL(std::string("dra\0ft", 6));
  ASSERT_FALSE(nul.has_value());
  EXPECT_TRUE(nul.error().Is(sql::Errc::kParameter));

  auto missing = repo_->GetByID(draft.ID + 1000);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), sql::NoRowsError());
  // All three articles are still there after the slugs that contain SQL.
  EXPECT_EQ(repo_->GetAll().value_or(std::vector<Article>{}).size(), 3u);
}

TEST_F(ArticleRepositoryTest, PreviewsByTagListOnlyActiveLinkedArticles) {
  // Two articles must drop out for different reasons: linked-draft is inactive, and unlinked
  // belongs to another tag only.
  Article linked = Stored(MakeArticle("linked", true, 5));
  Article linked_draft = Stored(MakeArticle("linked-draft", false, 6));
  Article unlinked = Stored(MakeArticle("unlinked", true, 7));
  Article linked_newer = Stored(MakeArticle("linked-newer", true, 8));
  std::int64_t tag = AddTag("t");
  std::int64_t other = AddTag("other");
  Link(linked.ID, tag);
  Link(linked_draft.ID, tag);
  Link(linked_newer.ID, tag);
  Link(unlinked.ID, other);

  auto previews = repo_->GetPreviewByTagID(tag);
  ASSERT_TRUE(previews.has_value()) << previews.error().Text();
  EXPECT_THAT(*previews, ElementsAre(PreviewOf(linked_newer), PreviewOf(linked)));
  // The sum is larger than either tag's id, so no such tag exists. A list read answers with an
  // empty list where a single read would report an error.
  auto unknown = repo_->GetPreviewByTagID(tag + other + 1000);
  ASSERT_TRUE(unknown.has_value());
  EXPECT_TRUE(unknown->empty());
}

TEST_F(ArticleRepositoryTest, AddIgnoresTheRecordsIdAndStoresEveryField) {
  Article a = MakeArticle("new", true, 31);
  a.ID = 42;
  auto id = repo_->Add(a);
  ASSERT_TRUE(id.has_value()) << id.error().Text();
  // The 42 set above must not reach the table; the caller learns the real id from the result
  // alone.
  EXPECT_NE(*id, 42);
  EXPECT_EQ(db_.QueryValue("SELECT id FROM article"), std::to_string(*id));
  a.ID = *id;
  EXPECT_EQ(repo_->GetByID(*id), a);
  // Read as stored, without an offset: a shift into some other time zone would show as a different
  // hour or day.
  EXPECT_EQ(db_.QueryValue("SELECT publish_time FROM article"), "2024-03-31 00:00:00");
}

TEST_F(ArticleRepositoryTest, UpdateWritesEveryColumnAndUnknownIdsChangeNothing) {
  Article a = Stored(MakeArticle("before", true, 1));
  Article other = Stored(MakeArticle("other", true, 2));
  // Differs from the stored record in every field but the two meta texts, so a column left out of
  // the UPDATE would show in the comparison.
  Article changed = MakeArticle("after", false, 9);
  changed.ID = a.ID;
  changed.PreviewText = NullableText{};  // replaces the earlier text with NULL
  ASSERT_TRUE(repo_->Update(changed));
  EXPECT_EQ(repo_->GetByID(a.ID), changed);
  // Exactly one NULL teaser means the other article was not touched.
  EXPECT_EQ(db_.QueryValue("SELECT count(*) FROM article WHERE preview_text IS NULL"), "1");

  auto before = repo_->GetAll();
  Article ghost = MakeArticle("ghost", true, 3);
  // Larger than both stored ids, so no row matches. Update and Delete report success all the same,
  // and the lists before and after must be equal.
  ghost.ID = a.ID + other.ID + 1000;
  EXPECT_TRUE(repo_->Update(ghost));
  EXPECT_TRUE(repo_->Delete(ghost.ID));
  EXPECT_EQ(repo_->GetAll(), before);
}

TEST_F(ArticleRepositoryTest, DeleteRemovesOnlyThatArticle) {
  Article gone = Stored(MakeArticle("gone", true, 1));
  Article kept = Stored(MakeArticle("kept", true, 2));
  ASSERT_TRUE(repo_->Delete(gone.ID));
  // Comparing the whole remaining record also shows that the neighbour was not altered.
  EXPECT_THAT(repo_->GetAll().value_or(std::vector<Article>{}), ElementsAre(kept));
}

TEST_F(ArticleRepositoryTest, DatabaseErrorsComeBackUnchanged) {
  Stored(MakeArticle("taken", true, 1));
  // Only the slug collides, the day differs: uniqueness rests on the url. 23505 is PostgreSQL's
  // code for a unique violation.
  auto duplicate = repo_->Add(MakeArticle("taken", true, 2));
  ASSERT_FALSE(duplicate.has_value());
  EXPECT_EQ(sql::SqlStateOf(duplicate.error()), "23505");
  EXPECT_THAT(duplicate.error().Text(),
              ::testing::StartsWith(
                  "ERROR:  duplicate key value violates unique constraint \"article_url_key\""));

  // CASCADE is needed because the link table's foreign key refers to article and would block a
  // plain DROP. Reading afterwards gives 42P01, undefined table.
  db_.Exec("DROP TABLE article CASCADE");
  auto missing = repo_->GetAll();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(sql::SqlStateOf(missing.error()), "42P01");
}

}  // namespace
