/*
 * Builds the cookie that sets the token and the one that clears it through one helper, so both
 * carry the same name, path and domain; a browser matches on these three and would keep the old
 * token if they differed.
 */
#include "internal/services/handler/admin/token_cookie.h"

#include <chrono>
#include <string>

namespace admin {
namespace {

using Clock = std::chrono::system_clock;

http::Cookie TokenCookie(const http::Context& ctx, std::string name, std::string value,
                         Clock::time_point expires) {
  return http::Cookie{
      .name = std::move(name),
      .value = std::move(value),
      .path = "/",
      .domain = {},
      .expires = expires,
      .max_age = std::nullopt,
      .secure = ctx.OverTls(),
      .http_only = true,
      .same_site = http::Cookie::SameSite::kLax,
  };
}

}  // namespace

errors::Status SetTokenCookie(http::Context& ctx, const EnvService& env, const IssuedToken& token) {
  // token.expires is counted in seconds from the Unix epoch.
  const Clock::time_point expires{std::chrono::seconds(token.expires)};
  return ctx.SetCookie(TokenCookie(ctx, env.JWTCookie(), token.token, expires));
}

errors::Status ClearTokenCookie(http::Context& ctx, const EnvService& env) {
  // One second in the past stays expired even when the browser gets it within the same second.
  const auto expired = Clock::now() - std::chrono::seconds(1);
  return ctx.SetCookie(TokenCookie(ctx, env.JWTCookie(), "", expired));
}

}  // namespace admin
