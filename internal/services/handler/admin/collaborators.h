#pragma once

#include <any>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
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

class EnvService {
 public:
  virtual ~EnvService() = default;
  // Name of the cookie that carries the access token.
  virtual std::string JWTCookie() const = 0;
  // Lifetime of a token, in seconds.
  virtual std::int64_t JWTLifetime() const = 0;
};

// A signed access token and its "exp" claim, which the cookie carrying it expires with.
struct IssuedToken {
  std::string token;
  std::int64_t expires = 0;  // whole seconds since the Unix epoch
};

class AuthService {
 public:
  virtual ~AuthService() = default;
  virtual bool IsCorrectPassword(std::string_view password, std::string_view hash) const = 0;
  virtual errors::Result<std::string> GeneratePasswordHash(std::string_view password) const = 0;
  virtual errors::Result<std::string> GenerateToken(const models::User& user) const = 0;
  // The token for the user, counted as issued after revoked_at (the second up to which the
  // account's tokens are void), so that it is not void itself.
  virtual errors::Result<IssuedToken> IssueToken(const models::User& user,
                                                 std::int64_t revoked_at) const = 0;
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

// Which access tokens still count; the access gate asks the same.
class TokenRevocations {
 public:
  virtual ~TokenRevocations() = default;
  // nullopt when no account has the name; otherwise the second up to which its tokens are void
  // (0: none ever were).
  virtual errors::Result<std::optional<std::int64_t>> RevokedAt(
      const std::string& username) const = 0;
  // The same, asked of the database whatever was kept.
  virtual errors::Result<std::optional<std::int64_t>> Refresh(
      const std::string& username) const = 0;
  // Voids every token of the account issued up to now, on every instance; returns that second.
  virtual errors::Result<std::int64_t> RevokeAll(const std::string& username) const = 0;
};

// Growing waits before a password is checked, per account and client (see sign_in::Throttle).
class SignInThrottle {
 public:
  virtual ~SignInThrottle() = default;
  // Seconds the client must wait before a password for the account is checked; 0: now.
  virtual std::int64_t Wait(std::string_view account, std::string_view client) const = 0;
  virtual void Failed(std::string_view account, std::string_view client) const = 0;
  virtual void Succeeded(std::string_view account, std::string_view client) const = 0;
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
  errors::Result<IssuedToken> IssueToken(const models::User& user,
                                         std::int64_t revoked_at) const override {
    auto issued = impl_->IssueToken(user.Username, revoked_at);
    if (!issued) return errors::Fail(issued.error());
    return IssuedToken{std::move(issued->token), issued->expires};
  }
  errors::Result<TokenClaims> GetClaims(const http::Context& context) const override {
    return impl_->GetClaims(context.Local(jwt::kClaimsLocal));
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
class Revocations final : public TokenRevocations {
 public:
  explicit Revocations(std::shared_ptr<T> impl) : impl_(std::move(impl)) {}
  errors::Result<std::optional<std::int64_t>> RevokedAt(
      const std::string& username) const override {
    return impl_->RevokedAt(username);
  }
  errors::Result<std::optional<std::int64_t>> Refresh(const std::string& username) const override {
    return impl_->Refresh(username);
  }
  errors::Result<std::int64_t> RevokeAll(const std::string& username) const override {
    return impl_->RevokeAll(username);
  }

 private:
  std::shared_ptr<T> impl_;
};

template <class T>
class Throttle final : public SignInThrottle {
 public:
  explicit Throttle(std::shared_ptr<T> impl) : impl_(std::move(impl)) {}
  std::int64_t Wait(std::string_view account, std::string_view client) const override {
    return impl_->Wait(account, client);
  }
  void Failed(std::string_view account, std::string_view client) const override {
    impl_->Failed(account, client);
  }
  void Succeeded(std::string_view account, std::string_view client) const override {
    impl_->Succeeded(account, client);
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
std::shared_ptr<TokenRevocations> AsTokenRevocations(std::shared_ptr<T> impl) {
  return adapters::Adapt<TokenRevocations, adapters::Revocations>(std::move(impl));
}
template <class T>
std::shared_ptr<SignInThrottle> AsSignInThrottle(std::shared_ptr<T> impl) {
  return adapters::Adapt<SignInThrottle, adapters::Throttle>(std::move(impl));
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
