/*
 * Reads and writes tags with fixed SQL statements sent through a shared pool, with the values
 * bound as parameters. Reads that return tags select the same three columns in the same order, so
 * a single row reader, ScanTag, serves them all. Failures of the pool are passed on to the caller
 * as results.
 */
#include "internal/repositories/tag.h"
#include "errors/propagate.h"

namespace repositories {
namespace {

// Every read selects id, url, tag in that order.
errors::Status ScanTag(const sql::Row& row, models::Tag& t) { return row.Scan(t.ID, t.URL, t.Tag); }

}  // namespace

std::shared_ptr<TagRepository> InitTagRepository(std::shared_ptr<sql::Pool> pool) {
  return std::make_shared<TagRepository>(std::move(pool));
}

// Grouping by t.id alone is valid because id is the primary key of tag.
constexpr const char* kGetAllUsed =
    "SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND "
    "at.article_id IN (SELECT id FROM article WHERE is_active = true) GROUP BY t.id";

// The join yields one row per link and the grouping folds them: a tag on two active articles
// appears once, a tag only on drafts not at all. No order is promised.
errors::Result<std::vector<models::Tag>> TagRepository::GetAllUsed() const {
  return pool_->QueryAll<models::Tag>(kGetAllUsed, {}, ScanTag);
}

constexpr const char* kGetByURL = "SELECT id, url, tag FROM tag WHERE url = $1 LIMIT 1";

errors::Result<models::Tag> TagRepository::GetByURL(const std::string& url) const {
  return pool_->QueryOne<models::Tag>(kGetByURL, {url}, ScanTag);
}

constexpr const char* kGetByID = "SELECT id, url, tag FROM tag WHERE id = $1 LIMIT 1";

errors::Result<models::Tag> TagRepository::GetByID(std::int64_t id) const {
  return pool_->QueryOne<models::Tag>(kGetByID, {id}, ScanTag);
}

constexpr const char* kGetAll = "SELECT id, url, tag FROM tag";

errors::Result<std::vector<models::Tag>> TagRepository::GetAll() const {
  return pool_->QueryAll<models::Tag>(kGetAll, {}, ScanTag);
}

constexpr const char* kGetByArticleID =
    "SELECT t.id, t.url, t.tag FROM article_tag at, tag t WHERE t.id = at.tag_id AND "
    "at.article_id = $1";

// Needs no grouping, since a pair of article and tag is stored at most once. The article may be
// inactive.
errors::Result<std::vector<models::Tag>> TagRepository::GetByArticleID(
    std::int64_t article_id) const {
  return pool_->QueryAll<models::Tag>(kGetByArticleID, {article_id}, ScanTag);
}

constexpr const char* kIsUsed = "SELECT COUNT(tag_id) FROM article_tag WHERE tag_id = $1";

errors::Result<bool> TagRepository::IsUsed(std::int64_t id) const {
  // COUNT returns a row even without links, so an unknown id gives 0 and false. A failed query
  // returns its error here.
  ASSIGN_OR_RETURN(auto count, pool_->QueryValue<std::int64_t>(kIsUsed, {id}));
  return count > 0;
}

constexpr const char* kAdd = "INSERT INTO tag (tag,url) VALUES ($1,$2)";

// The name is bound before the url, unlike the reads, where the url comes first. tag.ID is
// ignored.
errors::Status TagRepository::Add(const models::Tag& tag) const {
  return pool_->Exec(kAdd, {tag.Tag, tag.URL});
}

constexpr const char* kUpdate = "UPDATE tag SET tag = $1, url = $2 WHERE id = $3";

// The id goes last, as $3, and selects the row; both other columns are overwritten.
errors::Status TagRepository::Update(const models::Tag& tag) const {
  return pool_->Exec(kUpdate, {tag.Tag, tag.URL, tag.ID});
}

constexpr const char* kDelete = "DELETE FROM tag WHERE id = $1";

errors::Status TagRepository::Delete(std::int64_t id) const { return pool_->Exec(kDelete, {id}); }

}  // namespace repositories
