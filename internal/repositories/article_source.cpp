/*
 * Keeps at most one source row per article, through bound statements on the shared pool. Get turns
 * the missing-row error into an empty optional, so callers can tell an article without a source
 * from a failed query; Save and Delete hand back the status of their statement.
 */
#include "internal/repositories/article_source.h"

#include "errors/propagate.h"
#include "sql/errors.h"

namespace repositories {

std::shared_ptr<ArticleSourceRepository> InitArticleSourceRepository(
    std::shared_ptr<sql::Pool> pool) {
  return std::make_shared<ArticleSourceRepository>(std::move(pool));
}

constexpr const char* kGet =
    "SELECT article_id, format, source, html_sha256 FROM article_source WHERE article_id = $1";

errors::Result<std::optional<models::ArticleSource>> ArticleSourceRepository::Get(
    std::int64_t article_id) const {
  auto found = pool_->QueryOne<models::ArticleSource>(
      kGet, {article_id}, [](const sql::Row& row, models::ArticleSource& s) {
        return row.Scan(s.ArticleID, s.Format, s.Source, s.HTMLSha256);
      });
  if (!found) {
    if (found.error().Is(sql::ErrNoRows)) return std::nullopt;
    return errors::Fail(found.error());
  }
  // Moves the row out of the local result, so its source text is not copied.
  return std::move(*found);
}

// A conflict on article_id turns the insert into an update, where EXCLUDED names the row that was
// to be inserted.
constexpr const char* kSave =
    "INSERT INTO article_source (article_id,format,source,html_sha256) VALUES ($1,$2,$3,$4) "
    "ON CONFLICT (article_id) DO UPDATE SET format = EXCLUDED.format, source = EXCLUDED.source, "
    "html_sha256 = EXCLUDED.html_sha256, updated_at = now()";

errors::Status ArticleSourceRepository::Save(const models::ArticleSource& source) const {
  return pool_->Exec(kSave, {source.ArticleID, source.Format, source.Source, source.HTMLSha256});
}

constexpr const char* kDelete = "DELETE FROM article_source WHERE article_id = $1";

errors::Status ArticleSourceRepository::Delete(std::int64_t article_id) const {
  return pool_->Exec(kDelete, {article_id});
}

}  // namespace repositories
