#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "internal/models/article.h"
#include "internal/models/feed.h"
#include "internal/models/search.h"
#include "internal/models/tag.h"

namespace cache {
class Page;
}  // namespace cache

// What the public pages need from the page cache and the repositories, declared on this side so
// that the pages depend on these few calls only. A leaf: the page cache and the repositories
// implement these interfaces themselves, and tests may hand in anything else that does.
namespace handler {

// A cached page: its data and the memo of its rendering (see cache/page.h).
using PageData = std::shared_ptr<const cache::Page>;

class CacheService {
 public:
  using Build = std::function<errors::Result<PageData>()>;

  virtual ~CacheService() = default;
  // The data stored under exactly this key, or null; counted as a hit or a miss.
  virtual PageData Get(std::string_view key) const = 0;
  virtual void Set(std::string key, PageData data) = 0;
  // For a caller whose Get found nothing: the data stored under key meanwhile, or else what
  // build() makes, stored. A cache may build once for all the callers that ask at the same time;
  // this one builds for each, without looking again. A failure of build() stores nothing.
  virtual errors::Result<PageData> GetOrBuild(std::string key, const Build& build) {
    auto built = build();
    if (built) Set(std::move(key), *built);
    return built;
  }
};

class ArticleRepository {
 public:
  virtual ~ArticleRepository() = default;
  // The active articles, newest first.
  virtual errors::Result<std::vector<models::ArticlePreview>> GetAllPreview() const = 0;
  // Active or not; sql::ErrNoRows when no article has the slug.
  virtual errors::Result<models::Article> GetByURL(const std::string& url) const = 0;
  // The active articles linked to the tag, newest first.
  virtual errors::Result<std::vector<models::ArticlePreview>> GetPreviewByTagID(
      std::int64_t tag_id) const = 0;
};

// What the author's previews read beyond the public pages: any article, published or not.
class DraftRepository {
 public:
  virtual ~DraftRepository() = default;
  // sql::ErrNoRows when no article has the id.
  virtual errors::Result<models::Article> GetByID(std::int64_t id) const = 0;
};

// What the feed and the sitemap read beyond the pages' lists.
class FeedRepository {
 public:
  virtual ~FeedRepository() = default;
  // The newest `limit` active articles, newest first, each with its body and tags.
  virtual errors::Result<std::vector<models::FeedEntry>> GetFeedEntries(
      std::int64_t limit) const = 0;
  // Every active article's address and modification time, newest first.
  virtual errors::Result<std::vector<models::SitemapEntry>> GetSitemapEntries() const = 0;
  // The date of the feed's permanent entry ids, "YYYY-MM-DD", the same on every call.
  virtual errors::Result<std::string> GetFeedIdentityDate() const = 0;
};

class TagRepository {
 public:
  virtual ~TagRepository() = default;
  // The tags linked to at least one active article, each once.
  virtual errors::Result<std::vector<models::Tag>> GetAllUsed() const = 0;
  // sql::ErrNoRows when no tag has the slug.
  virtual errors::Result<models::Tag> GetByURL(const std::string& url) const = 0;
  // The tags linked to the article, in no particular order.
  virtual errors::Result<std::vector<models::Tag>> GetByArticleID(std::int64_t id) const = 0;
};

// The reader's search over the published articles.
class SearchRepository {
 public:
  virtual ~SearchRepository() = default;
  // At most `limit` active articles matching the words of `query` (web-search syntax: quotes,
  // "or", a leading minus; anything else is read as words, never an error), best first. A query
  // with no searchable word finds nothing.
  virtual errors::Result<std::vector<models::SearchHit>> Search(const std::string& query,
                                                                std::int64_t limit) const = 0;
};

}  // namespace handler
