#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "errors/errors.h"
#include "http/handler.h"

// The gate of the administration area: every request must carry a valid access token in the
// configured cookie, except the sign-in page itself. Valid means signed with the key, within its
// time claims, naming an account that exists, and issued after the last time that account's
// tokens were voided (by a sign-out or a password change). A request that fails is redirected to
// the sign-in page; the verified claims are left among the request's local values under
// jwt::kClaimsLocal.
namespace server {

struct JWTConfig {
  std::string cookie;      // name of the cookie that carries the token
  std::string secret_key;  // its bytes key the HMAC-SHA256 signature
  // Seconds from a token's issue to its "exp". A token carries no issue time, so it counts as
  // issued at its "exp" less this (or at its "iat", where a token has one).
  std::int64_t lifetime = 0;
};

// Whether the account exists (nullopt: not) and the second up to which its tokens are void (0:
// none ever were). An error fails the request, which then goes to the error handler: without an
// answer the gate cannot let anybody in.
using RevocationLookup =
    std::function<errors::Result<std::optional<std::int64_t>>(const std::string& username)>;

// The same answer when it is at hand without waiting (kept in memory), else nullopt. It is asked
// on the connection's loop; only when it has no answer does the gate wait for RevocationLookup on
// the worker pool, so that an administrative request makes one trip there (its handler's), not two.
using KeptRevocation =
    std::function<std::optional<std::optional<std::int64_t>>(const std::string& username)>;

inline constexpr const char* kLoginPath = "/admin/login";

http::Middleware AccessGate(JWTConfig config, RevocationLookup revoked_at,
                            KeptRevocation kept = nullptr);

}  // namespace server
