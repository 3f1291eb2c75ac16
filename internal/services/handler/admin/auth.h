#pragma once

#include <memory>

#include "http/handler.h"
#include "internal/services/handler/admin/collaborators.h"

// Signing in and out of the administration area. The signed-in state is the access-token cookie;
// the server keeps per account only the moment up to which its tokens are void.
namespace admin {

// "/admin/login", every method. GET shows the sign-in page; a POST with the right user name and
// password sets the access-token cookie and redirects to "/admin". A wrong password, an unknown
// user, a missing field and a name or password that no account can have (not UTF-8, a NUL, a
// password over bcrypt's 72 bytes) give the same page, with "hasErrors" true; the last ones reach
// neither the database nor bcrypt. A client that failed too often for the account (see
// SignInThrottle) is answered 429 with Retry-After and the page with "retryAfter" (seconds)
// instead, before any password is checked.
http::Handler LoginHandler(std::shared_ptr<const EnvService> env, std::shared_ptr<AuthService> auth,
                           std::shared_ptr<UserRepository> users,
                           std::shared_ptr<TokenRevocations> revocations,
                           std::shared_ptr<SignInThrottle> throttle);

// "/admin/logout", every method: voids every token of the signed-in account (on every device and
// instance), replaces the cookie by an expired empty one and redirects to "/admin/login".
http::Handler LogoutHandler(std::shared_ptr<const EnvService> env,
                            std::shared_ptr<AuthService> auth,
                            std::shared_ptr<TokenRevocations> revocations);

// The name in the "name" claim of the token the access gate verified for this request.
errors::Result<std::string> SignedInName(const AuthService& auth, const http::Context& ctx);

}  // namespace admin
