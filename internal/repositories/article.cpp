/*
 * Runs one fixed SQL statement per method on the shared pool and turns rows into model records.
 * Scan functions read columns by position, so a SELECT list and its Scan call must change
 * together. Values travel as bound parameters, numbered in the order of the braced argument list.
 * Feed entries take one more step: their tags come as JSON text, parsed after the row is scanned.
 */
#include "internal/repositories/article.h"

#include <nlohmann/json.hpp>

namespace repositories {
namespace {

// Columns arrive in the order of the SELECT lists below.
errors::Status ScanPreview(const sql::Row& row, models::ArticlePreview& a) {
  // The time comes before the title, unlike in the struct; both SELECT lists read through this
  // function keep that order.
  return row.Scan(a.ID, a.URL, a.PublishTime, a.Title, a.PreviewText, a.Image);
}

// Shared by GetAll, GetByURL and GetByID, whose SELECT lists are identical; a column added to one
// must be added to all three and here.
errors::Status ScanArticle(const sql::Row& row, models::Article& a) {
  return row.Scan(a.ID, a.URL, a.PublishTime, a.Title, a.Image, a.Text, a.PreviewText,
                  a.MetaKeywords, a.MetaDescription, a.IsActive);
}

// The tags arrive as one JSON array of [name, slug] pairs per article.
errors::Status ReadTags(const std::string& json, std::vector<models::Tag>& tags) {
  // With exceptions off, malformed text gives a discarded value, which is not an array, so the
  // next check covers bad syntax and a wrong type alike.
  auto parsed = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array()) return errors::Fail("feed entry: tags are not a JSON array");
  for (const auto& pair : parsed) {
    // The size is tested before pair[0] and pair[1] are read, because indexing a const JSON array
    // past its end is undefined.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      return errors::Fail("feed entry: a tag is not a [name, slug] pair");
    }
    // The statement selects no tag ids, so ID stays 0: ["News","news"] becomes {0, "News",
    // "news"}.
    tags.push_back({0, pair[0].get<std::string>(), pair[1].get<std::string>()});
  }
  return {};
}

errors::Status ScanFeedEntry(const sql::Row& row, models::FeedEntry& e) {
  std::string tags;
  RETURN_IF_ERROR(
      row.Scan(e.ID, e.URL, e.Title, e.PublishTime, e.UpdateTime, e.PreviewText, e.Text, tags));
  // Runs only after a successful scan, which fills the JSON text; one bad pair fails the whole
  // entry.
  return ReadTags(tags, e.Tags);
}

}  // namespace

std::shared_ptr<ArticleRepository> InitArticleRepository(std::shared_ptr<sql::Pool> pool) {
  return std::make_shared<ArticleRepository>(std::move(pool));
}

constexpr const char* kGetAllPreview =
    "SELECT id, url, publish_time, title, preview_text, image FROM article WHERE is_active = $1 "
    "ORDER BY publish_time DESC";

errors::Result<std::vector<models::ArticlePreview>> ArticleRepository::GetAllPreview() const {
  return pool_->QueryAll<models::ArticlePreview>(kGetAllPreview, {true}, ScanPreview);
}

constexpr const char* kGetAll =
    "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, "
    "is_active FROM article ORDER BY publish_time DESC";

errors::Result<std::vector<models::Article>> ArticleRepository::GetAll() const {
  return pool_->QueryAll<models::Article>(kGetAll, {}, ScanArticle);
}

constexpr const char* kGetPreviewByTagID =
    "SELECT a.id, a.url, a.publish_time, a.title, a.preview_text, a.image FROM article a, "
    "article_tag at WHERE a.is_active = true AND at.article_id = a.id AND at.tag_id = $1 ORDER BY "
    "a.publish_time DESC";

errors::Result<std::vector<models::ArticlePreview>> ArticleRepository::GetPreviewByTagID(
    std::int64_t tag_id) const {
  return pool_->QueryAll<models::ArticlePreview>(kGetPreviewByTagID, {tag_id}, ScanPreview);
}

constexpr const char* kGetByURL =
    "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, "
    "is_active FROM article WHERE url = $1 LIMIT 1";

errors::Result<models::Article> ArticleRepository::GetByURL(const std::string& url) const {
  return pool_->QueryOne<models::Article>(kGetByURL, {url}, ScanArticle);
}

constexpr const char* kGetByID =
    "SELECT id, url, publish_time, title, image, text, preview_text, meta_keywords, meta_desc, "
    "is_active FROM article WHERE id = $1 LIMIT 1";

errors::Result<models::Article> ArticleRepository::GetByID(std::int64_t id) const {
  return pool_->QueryOne<models::Article>(kGetByID, {id}, ScanArticle);
}

// The tags come aggregated per article, so that 50 entries cost one statement, not 51.
constexpr const char* kGetFeedEntries =
    "SELECT a.id, a.url, a.title, a.publish_time, a.updated_at, a.preview_text, a.text, "
    "COALESCE((SELECT json_agg(json_build_array(t.tag, t.url) ORDER BY t.tag, t.id) "
    "FROM article_tag at JOIN tag t ON t.id = at.tag_id WHERE at.article_id = a.id), '[]')::text "
    "FROM article a WHERE a.is_active ORDER BY a.publish_time DESC, a.id DESC LIMIT $1";

// json_agg over no rows gives NULL, so COALESCE supplies '[]' and an untagged article gets an
// empty list instead of failing in ReadTags. Articles with the same publish time are ordered by
// id, so the limit cuts at a definite place.
errors::Result<std::vector<models::FeedEntry>> ArticleRepository::GetFeedEntries(
    std::int64_t limit) const {
  return pool_->QueryAll<models::FeedEntry>(kGetFeedEntries, {limit}, ScanFeedEntry);
}

constexpr const char* kGetSitemapEntries =
    "SELECT url, updated_at FROM article WHERE is_active ORDER BY publish_time DESC, id DESC";

errors::Result<std::vector<models::SitemapEntry>> ArticleRepository::GetSitemapEntries() const {
  return pool_->QueryAll<models::SitemapEntry>(
      kGetSitemapEntries, {},
      [](const sql::Row& row, models::SitemapEntry& e) { return row.Scan(e.URL, e.UpdateTime); });
}

constexpr const char* kGetFeedIdentityDate =
    "SELECT to_char(minted_on, 'YYYY-MM-DD') FROM feed_identity";

// The database formats the date, so the result is text such as 2024-03-05. With no WHERE clause,
// the statement counts on feed_identity holding one row.
errors::Result<std::string> ArticleRepository::GetFeedIdentityDate() const {
  return pool_->QueryValue<std::string>(kGetFeedIdentityDate);
}

constexpr const char* kAdd =
    "INSERT INTO article (url,publish_time,title,image,text,preview_text,meta_keywords,meta_desc,"
    "is_active) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9) RETURNING id";

errors::Result<std::int64_t> ArticleRepository::Add(const models::Article& a) const {
  return pool_->QueryValue<std::int64_t>(
      kAdd, {a.URL, a.PublishTime, a.Title, a.Image, a.Text, a.PreviewText, a.MetaKeywords,
             a.MetaDescription, a.IsActive});
}

constexpr const char* kUpdate =
    "UPDATE article SET url = $1, publish_time = $2, title = $3, image = $4, text = $5, "
    "preview_text = $6, meta_keywords = $7, meta_desc = $8, is_active = $9 WHERE id = $10";

// The first nine parameters follow the order of Add; the ID comes last, as $10, and only selects
// the row.
errors::Status ArticleRepository::Update(const models::Article& a) const {
  return pool_->Exec(kUpdate, {a.URL, a.PublishTime, a.Title, a.Image, a.Text, a.PreviewText,
                               a.MetaKeywords, a.MetaDescription, a.IsActive, a.ID});
}

constexpr const char* kDelete = "DELETE FROM article WHERE id = $1";

errors::Status ArticleRepository::Delete(std::int64_t id) const {
  return pool_->Exec(kDelete, {id});
}

}  // namespace repositories
