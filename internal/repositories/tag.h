#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "internal/models/tag.h"
#include "sql/pool.h"

namespace repositories {

// Reads and writes table tag, and answers which tags are in use, one fixed statement per
// operation. Errors of the SQL layer come back unchanged; GetByURL and GetByID answer a missing
// row with sql::ErrNoRows. No read orders its rows: they come as the database produces them.
class TagRepository {
 public:
  explicit TagRepository(std::shared_ptr<sql::Pool> pool) : pool_(std::move(pool)) {}

  // Every tag linked to at least one active article, each once.
  errors::Result<std::vector<models::Tag>> GetAllUsed() const;
  errors::Result<models::Tag> GetByURL(const std::string& url) const;
  errors::Result<models::Tag> GetByID(std::int64_t id) const;
  errors::Result<std::vector<models::Tag>> GetAll() const;
  // The tags linked to the article.
  errors::Result<std::vector<models::Tag>> GetByArticleID(std::int64_t article_id) const;
  // Whether any link names the tag, whatever the article's state.
  errors::Result<bool> IsUsed(std::int64_t id) const;
  // Inserts the tag (its ID is ignored); the new id is not read back.
  errors::Status Add(const models::Tag& tag) const;
  // Writes name and slug of the row with the tag's ID; an unknown ID changes nothing.
  errors::Status Update(const models::Tag& tag) const;
  // Removes the row; what happens to its links is the schema's rule.
  errors::Status Delete(std::int64_t id) const;

 private:
  std::shared_ptr<sql::Pool> pool_;
};

std::shared_ptr<TagRepository> InitTagRepository(std::shared_ptr<sql::Pool> pool);

}  // namespace repositories
