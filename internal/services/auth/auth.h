#pragma once

#include <any>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "internal/services/handler/admin/collaborators.h"
#include "jwt/jwt.h"

// Credential handling: bcrypt password hashes, the signed access token of the administration
// area, and the claims of the token that the access gate verified for a request.
namespace auth {

using TokenClaims = jwt::TokenClaims;

// The settings this service reads, as the configuration service offers them.
template <class E>
concept Env = requires(const E& env) {
  { env.JWTLifetime() } -> std::convertible_to<std::int64_t>;
  { env.JWTSecretKey() } -> std::convertible_to<std::string_view>;
};

struct Settings {
  std::int64_t jwtLifetime = 0;  // seconds from issue to the token's "exp"
  std::string jwtSecretKey;      // its bytes key the HMAC-SHA256 signature
};

// A record that carries a user name, such as the stored user.
template <class U>
concept NamedUser = requires(const U& user) {
  { user.Username } -> std::convertible_to<std::string_view>;
};

// A signed access token and its "exp" claim, as the sign-in handlers set it in the cookie.
using IssuedToken = admin::IssuedToken;

class Service final : public admin::AuthService {
 public:
  explicit Service(Settings settings);

  // A bcrypt hash ("$2a$10$", 22 salt and 31 hash characters) of the password's bytes with a fresh
  // 16-byte salt from the system's random source. bcrypt reads only the first 72 bytes. Fails when
  // the random source fails, and for a password with a NUL byte among those 72, which bcrypt
  // would silently cut short there.
  errors::Result<std::string> GeneratePasswordHash(std::string_view password) const override;

  // Whether the password matches the stored bcrypt hash ($2a$, $2b$ or $2y$, any cost), compared
  // in constant time. Any defect of the stored text gives false.
  bool IsCorrectPassword(std::string_view password, std::string_view hash) const override;

  // The signed access token for the user: claims "exp" (now plus the lifetime, whole seconds
  // since the Unix epoch) and "name" (the user name), nothing else.
  template <NamedUser U>
  errors::Result<std::string> GenerateToken(const U& user) const {
    return GenerateTokenFor(user.Username);
  }
  errors::Result<std::string> GenerateTokenFor(std::string_view username) const;

  // The signed access token for the user, with claims as above, issued now; except that it must
  // count as issued after revoked_at, the second up to which the account's tokens are void (the
  // access gate takes a token's issue time to be its "exp" less the lifetime). A sign-in in the
  // very second of a sign-out is therefore issued as in the next second, and its token lives up
  // to a second longer, rather than being void at birth.
  errors::Result<IssuedToken> IssueToken(std::string_view username,
                                         std::int64_t revoked_at) const override;

  // The claims of the verified token that the access gate left among the request's local values
  // under jwt::kClaimsLocal as the jwt::TokenClaims of jwt::Verify (pass that value, or null when
  // there is none). A missing value or one of another type is an internal error: only requests that
  // passed the gate may ask.
  errors::Result<TokenClaims> GetClaims(const std::any* user) const override;

 private:
  Settings settings_;
};

std::shared_ptr<Service> MakeService(Settings settings);

template <Env E>
std::shared_ptr<Service> Init(const E& env) {
  return MakeService(Settings{static_cast<std::int64_t>(env.JWTLifetime()),
                              std::string(std::string_view(env.JWTSecretKey()))});
}

}  // namespace auth
