#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "errors/errors.h"
#include "internal/services/handler/admin/collaborators.h"
#include "sql/pool.h"

namespace repositories {

// Adds and removes links between an article and its tags. Each call is one statement, so its
// links change all together or not at all; an empty list sends nothing. The ids are written or
// matched as given: only the schema's constraints can refuse them.
class ArticleTagRepository final : public admin::ArticleTagRepository {
 public:
  explicit ArticleTagRepository(std::shared_ptr<sql::Pool> pool) : pool_(std::move(pool)) {}

  // One link per listed tag id, in the list's order.
  errors::Status Add(std::int64_t article_id,
                     const std::vector<std::int64_t>& tag_ids) const override;
  // Removes the article's links to the listed tags.
  errors::Status Delete(std::int64_t article_id,
                        const std::vector<std::int64_t>& tag_ids) const override;
  // Removes every link of the article.
  errors::Status DeleteByArticleID(std::int64_t article_id) const override;

 private:
  std::shared_ptr<sql::Pool> pool_;
};

std::shared_ptr<ArticleTagRepository> InitArticleTagRepository(std::shared_ptr<sql::Pool> pool);

}  // namespace repositories
