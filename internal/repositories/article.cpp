#include "internal/repositories/article.h"

namespace repositories {
namespace {

// Columns arrive in the order of the SELECT lists below.
errors::Status ScanPreview(const sql::Row& row, models::ArticlePreview& a) {
  return row.Scan(a.ID, a.URL, a.PublishTime, a.Title, a.PreviewText, a.Image);
}

errors::Status ScanArticle(const sql::Row& row, models::Article& a) {
  return row.Scan(a.ID, a.URL, a.PublishTime, a.Title, a.Image, a.Text, a.PreviewText,
                  a.MetaKeywords, a.MetaDescription, a.IsActive);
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

errors::Status ArticleRepository::Update(const models::Article& a) const {
  return pool_->Exec(kUpdate, {a.URL, a.PublishTime, a.Title, a.Image, a.Text, a.PreviewText,
                               a.MetaKeywords, a.MetaDescription, a.IsActive, a.ID});
}

constexpr const char* kDelete = "DELETE FROM article WHERE id = $1";

errors::Status ArticleRepository::Delete(std::int64_t id) const {
  return pool_->Exec(kDelete, {id});
}

}  // namespace repositories
