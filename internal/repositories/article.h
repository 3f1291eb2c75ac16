#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "internal/models/article.h"
#include "internal/services/handler/admin/collaborators.h"
#include "internal/services/handler/collaborators.h"
#include "sql/pool.h"

namespace repositories {

// Reads and writes table article, one fixed statement per operation. Errors of the SQL layer
// come back unchanged; GetByURL and GetByID answer a missing row with sql::ErrNoRows. The public
// pages and the administration each see it through the few calls they declared.
class ArticleRepository final : public admin::ArticleRepository,
                                public handler::ArticleRepository,
                                public handler::DraftRepository,
                                public handler::FeedRepository {
 public:
  explicit ArticleRepository(std::shared_ptr<sql::Pool> pool) : pool_(std::move(pool)) {}

  // The active articles, newest first.
  errors::Result<std::vector<models::ArticlePreview>> GetAllPreview() const override;
  // All articles, newest first.
  errors::Result<std::vector<models::Article>> GetAll() const override;
  // The active articles linked to the tag, newest first.
  errors::Result<std::vector<models::ArticlePreview>> GetPreviewByTagID(
      std::int64_t tag_id) const override;
  // Active or not.
  errors::Result<models::Article> GetByURL(const std::string& url) const override;
  errors::Result<models::Article> GetByID(std::int64_t id) const override;
  // The newest `limit` active articles with body, tags and modification time, in one statement.
  errors::Result<std::vector<models::FeedEntry>> GetFeedEntries(std::int64_t limit) const override;
  errors::Result<std::vector<models::SitemapEntry>> GetSitemapEntries() const override;
  errors::Result<std::string> GetFeedIdentityDate() const override;
  // Inserts the article (its ID is ignored) and returns the id the database gave it.
  errors::Result<std::int64_t> Add(const models::Article& article) const override;
  // Writes every column of the row with the article's ID; an unknown ID changes nothing.
  errors::Status Update(const models::Article& article) const override;
  // Removes the row only; its links are the caller's to remove first.
  errors::Status Delete(std::int64_t id) const override;

 private:
  std::shared_ptr<sql::Pool> pool_;
};

std::shared_ptr<ArticleRepository> InitArticleRepository(std::shared_ptr<sql::Pool> pool);

}  // namespace repositories
