#pragma once

#include <string>

#include "http/handler.h"

// The gate of the administration area: every request must carry a valid access token in the
// configured cookie, except the sign-in page itself. A request that fails is redirected to the
// sign-in page; the verified claims are left among the request's local values under "user".
namespace server {

struct JWTConfig {
  std::string cookie;      // name of the cookie that carries the token
  std::string secret_key;  // its bytes key the HMAC-SHA256 signature
};

// The request-local key under which the verified claims (jwt::TokenClaims) are left.
inline constexpr const char* kUserLocal = "user";
inline constexpr const char* kLoginPath = "/admin/login";

http::Middleware AccessGate(JWTConfig config);

}  // namespace server
