#pragma once

#include <memory>
#include <optional>

#include "errors/errors.h"
#include "internal/models/article_source.h"
#include "internal/services/handler/admin/collaborators.h"
#include "sql/pool.h"

namespace repositories {

// Reads and writes table article_source, one fixed statement per operation; errors of the SQL
// layer come back unchanged. Rows go with their article (the foreign key cascades).
class ArticleSourceRepository final : public admin::ArticleSourceRepository {
 public:
  explicit ArticleSourceRepository(std::shared_ptr<sql::Pool> pool) : pool_(std::move(pool)) {}

  // nullopt when the article has no source (an HTML article, or no such article).
  errors::Result<std::optional<models::ArticleSource>> Get(std::int64_t article_id) const override;
  // Inserts the row or replaces the one of the same article, with the current time.
  errors::Status Save(const models::ArticleSource& source) const override;
  // An article without a row is no error.
  errors::Status Delete(std::int64_t article_id) const override;

 private:
  std::shared_ptr<sql::Pool> pool_;
};

std::shared_ptr<ArticleSourceRepository> InitArticleSourceRepository(
    std::shared_ptr<sql::Pool> pool);

}  // namespace repositories
