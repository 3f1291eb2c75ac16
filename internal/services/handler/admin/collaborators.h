#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "internal/models/article.h"
#include "internal/models/article_source.h"
#include "internal/models/media.h"
#include "internal/models/tag.h"
#include "internal/models/user.h"
#include "jwt/jwt.h"

// What the administration handlers need from the rest of the system, declared here with only the
// operations they call. A leaf: the concrete services and repositories implement these interfaces
// themselves, so the handlers never see the concrete types, and tests may hand in anything else
// that implements them.
namespace admin {

using TokenClaims = jwt::TokenClaims;

class EnvService {
 public:
  virtual ~EnvService() = default;
  // Name of the cookie that carries the access token.
  virtual const std::string& JWTCookie() const = 0;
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
  // The token for the account, counted as issued after revoked_at (the second up to which the
  // account's tokens are void), so that it is not void itself.
  virtual errors::Result<IssuedToken> IssueToken(std::string_view username,
                                                 std::int64_t revoked_at) const = 0;
  // The claims of the token the access gate verified for this request: the request's local
  // value under jwt::kClaimsLocal (null when there is none).
  virtual errors::Result<TokenClaims> GetClaims(const std::any* user) const = 0;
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

// What the author wrote for an article whose body is rendered from Markdown.
class ArticleSourceRepository {
 public:
  virtual ~ArticleSourceRepository() = default;
  // nullopt when the article has none.
  virtual errors::Result<std::optional<models::ArticleSource>> Get(
      std::int64_t article_id) const = 0;
  // Inserts or replaces the article's source.
  virtual errors::Status Save(const models::ArticleSource& source) const = 0;
  virtual errors::Status Delete(std::int64_t article_id) const = 0;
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

// The uploaded pictures in the media directory.
class MediaLibrary {
 public:
  virtual ~MediaLibrary() = default;
  // Recognises, re-encodes and stores an uploaded file with its variants. A file the author must
  // be told about (not a picture, too large, undecodable) is refused with a framework error whose
  // status (413, 415, 422) and Russian text are the answer; nothing of it is left behind.
  virtual errors::Result<models::MediaPicture> Store(std::string_view bytes) const = 0;
  // Every stored picture, newest first.
  virtual errors::Result<std::vector<models::MediaPicture>> List() const = 0;
  // The stored picture whose original has this name; nullopt when there is none.
  virtual errors::Result<std::optional<models::MediaPicture>> Find(
      std::string_view original) const = 0;
  // Removes every file of the picture whose original has this name.
  virtual errors::Status Delete(std::string_view original) const = 0;
};

}  // namespace admin
