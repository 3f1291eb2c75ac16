#pragma once

#include <any>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/errors.h"
#include "http/context.h"
#include "internal/models/article.h"
#include "internal/models/tag.h"
#include "internal/models/user.h"
#include "jwt/jwt.h"

// What the administration handlers need from the rest of the system, declared here with only the
// operations they call. The concrete services are handed over through the small adapters at the
// end of this file, which wrap any shared object that has those operations: the handlers never
// see the concrete types, and tests may hand in whatever speaks the same operations.
namespace admin {

using TokenClaims = jwt::TokenClaims;

// The request-local key under which the access gate leaves the verified token's claims.
inline constexpr std::string_view kClaimsLocal = "user";

class EnvService {
 public:
  virtual ~EnvService() = default;
  // Name of the cookie that carries the access token.
  virtual std::string JWTCookie() const = 0;
  // Lifetime of a token, in seconds.
  virtual std::int64_t JWTLifetime() const = 0;
};

class AuthService {
 public:
  virtual ~AuthService() = default;
  virtual bool IsCorrectPassword(std::string_view password, std::string_view hash) const = 0;
  virtual errors::Result<std::string> GeneratePasswordHash(std::string_view password) const = 0;
  virtual errors::Result<std::string> GenerateToken(const models::User& user) const = 0;
  // The claims of the token the access gate verified for this request.
  virtual errors::Result<TokenClaims> GetClaims(const http::Context& context) const = 0;
};

class CacheService {
 public:
  virtual ~CacheService() = default;
  // Drops every stored page.
  virtual void FlushAll() = 0;
};

class UserRepository {
 public:
  virtual ~UserRepository() = default;
  virtual errors::Result<models::User> Get(const std::string& username) const = 0;
  virtual errors::Status UpdatePassword(std::int64_t id, const std::string& hash) const = 0;
};

class ArticleRepository {
 public:
  virtual ~ArticleRepository() = default;
  virtual errors::Result<std::vector<models::Article>> GetAll() const = 0;
  virtual errors::Result<models::Article> GetByID(std::int64_t id) const = 0;
  virtual errors::Result<models::Article> GetByURL(const std::string& url) const = 0;
  virtual errors::Result<std::int64_t> Add(const models::Article& article) const = 0;
  virtual errors::Status Update(const models::Article& article) const = 0;
  virtual errors::Status Delete(std::int64_t id) const = 0;
};

class TagRepository {
 public:
  virtual ~TagRepository() = default;
  virtual errors::Result<std::vector<models::Tag>> GetAll() const = 0;
  virtual errors::Result<std::vector<models::Tag>> GetByArticleID(std::int64_t id) const = 0;
  virtual errors::Result<models::Tag> GetByID(std::int64_t id) const = 0;
  virtual errors::Result<models::Tag> GetByURL(const std::string& url) const = 0;
  virtual errors::Result<bool> IsUsed(std::int64_t id) const = 0;
  virtual errors::Status Add(const models::Tag& tag) const = 0;
  virtual errors::Status Update(const models::Tag& tag) const = 0;
  virtual errors::Status Delete(std::int64_t id) const = 0;
};

class ArticleTagRepository {
 public:
  virtual ~ArticleTagRepository() = default;
  virtual errors::Status Add(std::int64_t article_id,
                             const std::vector<std::int64_t>& tag_ids) const = 0;
  virtual errors::Status Delete(std::int64_t article_id,
                                const std::vector<std::int64_t>& tag_ids) const = 0;
  virtual errors::Status DeleteByArticleID(std::int64_t article_id) const = 0;
};

// --- Adapters -------------------------------------------------------------------------------
//
// Each As... function returns the object itself when it already is the interface, and otherwise
// wraps it; the wrapper shares ownership of what it wraps.

namespace adapters {

template <class T>
class Env final : public EnvService {
 public:
  explicit Env(std::shared_ptr<T> impl) : impl_(std::move(impl)) {}
  std::string JWTCookie() const override { return std::string(impl_->JWTCookie()); }
  std::int64_t JWTLifetime() const override { return impl_->JWTLifetime(); }

 private:
  std::shared_ptr<T> impl_;
};

template <class T>
class Auth final : public AuthService {
 public:
  explicit Auth(std::shared_ptr<T> impl) : impl_(std::move(impl)) {}
  bool IsCorrectPassword(std::string_view password, std::string_view hash) const override {
    return impl_->IsCorrectPassword(password, hash);
  }
  errors::Result<std::string> GeneratePasswordHash(std::string_view password) const override {
    return impl_->GeneratePasswordHash(password);
  }
  errors::Result<std::string> GenerateToken(const models::User& user) const override {
    return impl_->GenerateToken(user);
  }
  errors::Result<TokenClaims> GetClaims(const http::Context& context) const override {
    return impl_->GetClaims(context.Local(kClaimsLocal));
  }

 private:
  std::shared_ptr<T> impl_;
};

template <class T>
class Cache final : public CacheService {
 public:
  explicit Cache(std::shared_ptr<T> impl) : impl_(std::move(impl)) {}
  void FlushAll() override { impl_->FlushAll(); }

 private:
  std::shared_ptr<T> impl_;
};

template <class T>
class Users final : public UserRepository {
 public:
  explicit Users(std::shared_ptr<T> impl) : impl_(std::move(impl)) {}
  errors::Result<models::User> Get(const std::string& username) const override {
    return impl_->Get(username);
  }
  errors::Status UpdatePassword(std::int64_t id, const std::string& hash) const override {
    return impl_->UpdatePassword(id, hash);
  }

 private:
  std::shared_ptr<T> impl_;
};

template <class T>
class Articles final : public ArticleRepository {
 public:
  explicit Articles(std::shared_ptr<T> impl) : impl_(std::move(impl)) {}
  errors::Result<std::vector<models::Article>> GetAll() const override { return impl_->GetAll(); }
  errors::Result<models::Article> GetByID(std::int64_t id) const override {
    return impl_->GetByID(id);
  }
  errors::Result<models::Article> GetByURL(const std::string& url) const override {
    return impl_->GetByURL(url);
  }
  errors::Result<std::int64_t> Add(const models::Article& article) const override {
    return impl_->Add(article);
  }
  errors::Status Update(const models::Article& article) const override {
    return impl_->Update(article);
  }
  errors::Status Delete(std::int64_t id) const override { return impl_->Delete(id); }

 private:
  std::shared_ptr<T> impl_;
};

template <class T>
class Tags final : public TagRepository {
 public:
  explicit Tags(std::shared_ptr<T> impl) : impl_(std::move(impl)) {}
  errors::Result<std::vector<models::Tag>> GetAll() const override { return impl_->GetAll(); }
  errors::Result<std::vector<models::Tag>> GetByArticleID(std::int64_t id) const override {
    return impl_->GetByArticleID(id);
  }
  errors::Result<models::Tag> GetByID(std::int64_t id) const override { return impl_->GetByID(id); }
  errors::Result<models::Tag> GetByURL(const std::string& url) const override {
    return impl_->GetByURL(url);
  }
  errors::Result<bool> IsUsed(std::int64_t id) const override { return impl_->IsUsed(id); }
  errors::Status Add(const models::Tag& tag) const override { return impl_->Add(tag); }
  errors::Status Update(const models::Tag& tag) const override { return impl_->Update(tag); }
  errors::Status Delete(std::int64_t id) const override { return impl_->Delete(id); }

 private:
  std::shared_ptr<T> impl_;
};

template <class T>
class ArticleTags final : public ArticleTagRepository {
 public:
  explicit ArticleTags(std::shared_ptr<T> impl) : impl_(std::move(impl)) {}
  errors::Status Add(std::int64_t article_id,
                     const std::vector<std::int64_t>& tag_ids) const override {
    return impl_->Add(article_id, tag_ids);
  }
  errors::Status Delete(std::int64_t article_id,
                        const std::vector<std::int64_t>& tag_ids) const override {
    return impl_->Delete(article_id, tag_ids);
  }
  errors::Status DeleteByArticleID(std::int64_t article_id) const override {
    return impl_->DeleteByArticleID(article_id);
  }

 private:
  std::shared_ptr<T> impl_;
};

template <class Interface, template <class> class Adapter, class T>
std::shared_ptr<Interface> Adapt(std::shared_ptr<T> impl) {
  if constexpr (std::derived_from<T, Interface>) {
    return impl;
  } else {
    return std::make_shared<Adapter<T>>(std::move(impl));
  }
}

}  // namespace adapters

template <class T>
std::shared_ptr<EnvService> AsEnvService(std::shared_ptr<T> impl) {
  return adapters::Adapt<EnvService, adapters::Env>(std::move(impl));
}
template <class T>
std::shared_ptr<AuthService> AsAuthService(std::shared_ptr<T> impl) {
  return adapters::Adapt<AuthService, adapters::Auth>(std::move(impl));
}
template <class T>
std::shared_ptr<CacheService> AsCacheService(std::shared_ptr<T> impl) {
  return adapters::Adapt<CacheService, adapters::Cache>(std::move(impl));
}
template <class T>
std::shared_ptr<UserRepository> AsUserRepository(std::shared_ptr<T> impl) {
  return adapters::Adapt<UserRepository, adapters::Users>(std::move(impl));
}
template <class T>
std::shared_ptr<ArticleRepository> AsArticleRepository(std::shared_ptr<T> impl) {
  return adapters::Adapt<ArticleRepository, adapters::Articles>(std::move(impl));
}
template <class T>
std::shared_ptr<TagRepository> AsTagRepository(std::shared_ptr<T> impl) {
  return adapters::Adapt<TagRepository, adapters::Tags>(std::move(impl));
}
template <class T>
std::shared_ptr<ArticleTagRepository> AsArticleTagRepository(std::shared_ptr<T> impl) {
  return adapters::Adapt<ArticleTagRepository, adapters::ArticleTags>(std::move(impl));
}

}  // namespace admin
