#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "internal/models/search.h"
#include "internal/services/handler/collaborators.h"
#include "sql/pool.h"

namespace repositories {

// Full-text search over table article with the database's russian configuration: words match
// whatever their ending ("серверы" finds "сервер"), a match in the title ranks above one in the
// teaser, which ranks above one in the body. One fixed statement; the query is always a parameter.
class SearchRepository final : public handler::SearchRepository {
 public:
  explicit SearchRepository(std::shared_ptr<sql::Pool> pool) : pool_(std::move(pool)) {}

  errors::Result<std::vector<models::SearchHit>> Search(const std::string& query,
                                                        std::int64_t limit) const override;

 private:
  std::shared_ptr<sql::Pool> pool_;
};

std::shared_ptr<SearchRepository> InitSearchRepository(std::shared_ptr<sql::Pool> pool);

// The statement Search sends ($1 the query, $2 the limit), for tests that ask the planner about it.
extern const char* const kSearchStatement;

}  // namespace repositories
