#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "internal/models/tag.h"
#include "internal/services/handler/admin/collaborators.h"
#include "internal/services/handler/collaborators.h"
#include "sql/pool.h"

namespace repositories {

// Reads and writes table tag, and answers which tags are in use, one fixed statement per
// operation. Errors of the SQL layer come back unchanged; GetByURL and GetByID answer a missing
// row with sql::ErrNoRows. No read orders its rows: they come as the database produces them.
// The public pages and the administration each see it through the few calls they declared.
class TagRepository final : public admin::TagRepository, public handler::TagRepository {
 public:
  explicit TagRepository(std::shared_ptr<sql::Pool> pool) : pool_(std::move(pool)) {}

  // Every tag linked to at least one active article, each once.
  errors::Result<std::vector<models::Tag>> GetAllUsed() const override;
  errors::Result<models::Tag> GetByURL(const std::string& url) const override;
  errors::Result<models::Tag> GetByID(std::int64_t id) const override;
  errors::Result<std::vector<models::Tag>> GetAll() const override;
  // The tags linked to the article.
  errors::Result<std::vector<models::Tag>> GetByArticleID(std::int64_t article_id) const override;
  // Whether any link names the tag, whatever the article's state.
  errors::Result<bool> IsUsed(std::int64_t id) const override;
  // Inserts the tag (its ID is ignored); the new id is not read back.
  errors::Status Add(const models::Tag& tag) const override;
  // Writes name and slug of the row with the tag's ID; an unknown ID changes nothing.
  errors::Status Update(const models::Tag& tag) const override;
  // Removes the row; what happens to its links is the schema's rule.
  errors::Status Delete(std::int64_t id) const override;

 private:
  std::shared_ptr<sql::Pool> pool_;
};

std::shared_ptr<TagRepository> InitTagRepository(std::shared_ptr<sql::Pool> pool);

}  // namespace repositories
