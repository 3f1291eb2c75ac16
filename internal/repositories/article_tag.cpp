/*
 * Writes and removes links between articles and tags, a whole list in one statement. Add and
 * Delete generate a statement with as many placeholders as the list has tags, then bind the ids in
 * a parameter list built separately. The numbering in each generator must therefore match the
 * order in which its caller fills the parameters.
 */
#include "internal/repositories/article_tag.h"

#include <string>

namespace repositories {

std::shared_ptr<ArticleTagRepository> InitArticleTagRepository(std::shared_ptr<sql::Pool> pool) {
  return std::make_shared<ArticleTagRepository>(std::move(pool));
}

namespace {

// The list statements are generated from numbered placeholders only; values never become text.

constexpr const char* kAddPrefix = "INSERT INTO article_tag (article_id,tag_id) VALUES ";

// "... VALUES ($1,$2),($3,$4)" for two tags: row k holds $2k-1 and $2k.
std::string AddLinksStatement(std::size_t tag_count) {
  std::string text = kAddPrefix;
  for (std::size_t k = 1; k <= tag_count; ++k) {
    if (k > 1) text += ',';
    text += "($";
    text += std::to_string(2 * k - 1);
    text += ",$";
    text += std::to_string(2 * k);
    text += ')';
  }
  return text;
}

}  // namespace

errors::Status ArticleTagRepository::Add(std::int64_t article_id,
                                         const std::vector<std::int64_t>& tag_ids) const {
  // Without this return the statement would end at VALUES with no row, which is a syntax error.
  if (tag_ids.empty()) return {};
  sql::Params params;
  params.reserve(2 * tag_ids.size());
  // The article id is repeated for every row: article 7 with tags 3 and 5 gives 7, 3, 7, 5 for $1
  // to $4.
  for (std::int64_t tag_id : tag_ids) {
    params.emplace_back(article_id);
    params.emplace_back(tag_id);
  }
  return pool_->Exec(AddLinksStatement(tag_ids.size()), params);
}

namespace {

constexpr const char* kDeletePrefix =
    "DELETE FROM article_tag WHERE article_id = $1 AND tag_id IN (";

// "... IN ($2,$3)" for two tags: $1 is the article.
std::string DeleteLinksStatement(std::size_t tag_count) {
  std::string text = kDeletePrefix;
  for (std::size_t k = 1; k <= tag_count; ++k) {
    if (k > 1) text += ',';
    text += '$';
    // Tag k takes $k+1, because $1 is already used in the prefix.
    text += std::to_string(k + 1);
  }
  return text + ")";
}

}  // namespace

errors::Status ArticleTagRepository::Delete(std::int64_t article_id,
                                            const std::vector<std::int64_t>& tag_ids) const {
  // An empty list would produce IN (), which PostgreSQL does not accept.
  if (tag_ids.empty()) return {};
  sql::Params params;
  params.reserve(1 + tag_ids.size());
  // Must go in first, to become $1.
  params.emplace_back(article_id);
  for (std::int64_t tag_id : tag_ids) params.emplace_back(tag_id);
  return pool_->Exec(DeleteLinksStatement(tag_ids.size()), params);
}

constexpr const char* kDeleteByArticleID = "DELETE FROM article_tag WHERE article_id = $1";

errors::Status ArticleTagRepository::DeleteByArticleID(std::int64_t article_id) const {
  return pool_->Exec(kDeleteByArticleID, {article_id});
}

}  // namespace repositories
