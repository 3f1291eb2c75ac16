#pragma once

#include "errors/errors.h"
#include "http/context.h"
#include "internal/services/handler/admin/collaborators.h"

// The access-token cookie that sign-in and the password change set and sign-out clears: path "/",
// SameSite Lax, HttpOnly (no script of the site reads the token, and none injected into a page
// should be able to), and Secure whenever the request came over TLS, so that the browser never
// sends the token over plain HTTP again.
namespace admin {

// The cookie carrying the token, expiring with it.
errors::Status SetTokenCookie(http::Context& ctx, const EnvService& env, const IssuedToken& token);

// An empty cookie of the same name that expired a second ago, which makes the browser drop it.
errors::Status ClearTokenCookie(http::Context& ctx, const EnvService& env);

}  // namespace admin
