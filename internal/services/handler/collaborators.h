#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/errors.h"
#include "internal/models/article.h"
#include "internal/models/tag.h"

namespace tmpl {
class ViewData;
}  // namespace tmpl

// What the public pages need from the page cache and the repositories, declared on this side so
// that the pages depend on these few calls only. The application hands its concrete services over
// through the adapters at the end of this file.
namespace handler {

using PageData = std::shared_ptr<const tmpl::ViewData>;

class CacheService {
 public:
  virtual ~CacheService() = default;
  // The data stored under exactly this key, or null; counted as a hit or a miss.
  virtual PageData Get(std::string_view key) const = 0;
  virtual void Set(std::string key, PageData data) = 0;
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

class TagRepository {
 public:
  virtual ~TagRepository() = default;
  // The tags linked to at least one active article, each once.
  virtual errors::Result<std::vector<models::Tag>> GetAllUsed() const = 0;
  // sql::ErrNoRows when no tag has the slug.
  virtual errors::Result<models::Tag> GetByURL(const std::string& url) const = 0;
};

template <class T>
concept PageCacheLike = requires(const T& read, T& write, std::string key, PageData data) {
  { read.Get(std::string_view(key)) } -> std::convertible_to<PageData>;
  write.Set(std::move(key), std::move(data));
};

template <class T>
concept ArticleReaderLike = requires(const T& repo, const std::string& url, std::int64_t id) {
  { repo.GetAllPreview() } -> std::same_as<errors::Result<std::vector<models::ArticlePreview>>>;
  { repo.GetByURL(url) } -> std::same_as<errors::Result<models::Article>>;
  {
    repo.GetPreviewByTagID(id)
    } -> std::same_as<errors::Result<std::vector<models::ArticlePreview>>>;
};

template <class T>
concept TagReaderLike = requires(const T& repo, const std::string& url) {
  { repo.GetAllUsed() } -> std::same_as<errors::Result<std::vector<models::Tag>>>;
  { repo.GetByURL(url) } -> std::same_as<errors::Result<models::Tag>>;
};

// Adapters: each shares ownership of the concrete service and forwards the calls above to it.

template <PageCacheLike T>
std::shared_ptr<CacheService> CacheServiceOf(std::shared_ptr<T> cache) {
  class Adapter final : public CacheService {
   public:
    explicit Adapter(std::shared_ptr<T> impl) : impl_(std::move(impl)) {}
    PageData Get(std::string_view key) const override { return impl_->Get(key); }
    void Set(std::string key, PageData data) override {
      impl_->Set(std::move(key), std::move(data));
    }

   private:
    std::shared_ptr<T> impl_;
  };
  return std::make_shared<Adapter>(std::move(cache));
}

template <ArticleReaderLike T>
std::shared_ptr<const ArticleRepository> ArticleRepositoryOf(std::shared_ptr<T> repo) {
  class Adapter final : public ArticleRepository {
   public:
    explicit Adapter(std::shared_ptr<T> impl) : impl_(std::move(impl)) {}
    errors::Result<std::vector<models::ArticlePreview>> GetAllPreview() const override {
      return impl_->GetAllPreview();
    }
    errors::Result<models::Article> GetByURL(const std::string& url) const override {
      return impl_->GetByURL(url);
    }
    errors::Result<std::vector<models::ArticlePreview>> GetPreviewByTagID(
        std::int64_t tag_id) const override {
      return impl_->GetPreviewByTagID(tag_id);
    }

   private:
    std::shared_ptr<T> impl_;
  };
  return std::make_shared<const Adapter>(std::move(repo));
}

template <TagReaderLike T>
std::shared_ptr<const TagRepository> TagRepositoryOf(std::shared_ptr<T> repo) {
  class Adapter final : public TagRepository {
   public:
    explicit Adapter(std::shared_ptr<T> impl) : impl_(std::move(impl)) {}
    errors::Result<std::vector<models::Tag>> GetAllUsed() const override {
      return impl_->GetAllUsed();
    }
    errors::Result<models::Tag> GetByURL(const std::string& url) const override {
      return impl_->GetByURL(url);
    }

   private:
    std::shared_ptr<T> impl_;
  };
  return std::make_shared<const Adapter>(std::move(repo));
}

}  // namespace handler
