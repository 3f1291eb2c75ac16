#include "internal/server/access_gate.h"

#include <chrono>

#include "jwt/jwt.h"

namespace server {
namespace {

std::int64_t NowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// When the token was issued: its "iat", else its "exp" less the lifetime; nullopt when it has
// neither as an integer, and so cannot be told apart from any token issued before a revocation.
std::optional<std::int64_t> IssuedAt(const jwt::TokenClaims& claims, std::int64_t lifetime) {
  if (const auto iat = claims.find("iat"); iat != claims.end() && iat->second.is_number_integer()) {
    return iat->second.get<std::int64_t>();
  }
  const auto exp = claims.find("exp");
  if (exp == claims.end() || !exp->second.is_number_integer()) return std::nullopt;
  std::int64_t issued = 0;
  if (__builtin_sub_overflow(exp->second.get<std::int64_t>(), lifetime, &issued)) {
    return std::nullopt;
  }
  return issued;
}

}  // namespace

http::Middleware AccessGate(JWTConfig config, RevocationLookup revoked_at, KeptRevocation kept) {
  return [config = std::move(config), revoked_at = std::move(revoked_at), kept = std::move(kept)](
             http::Context& ctx, http::Next next) -> http::Task {
    // Only the exact path passes unchecked: "/Admin/Login" or "/admin/login/" reach the same
    // handler through the router, but not without a token.
    if (ctx.Path() == kLoginPath) co_return co_await next();
    auto cookie = ctx.Cookie(config.cookie);
    if (!cookie || cookie->empty()) co_return ctx.Redirect(kLoginPath);
    auto claims = jwt::Verify(*cookie, config.secret_key, NowSeconds());
    if (!claims) co_return ctx.Redirect(kLoginPath);
    const auto name = claims->find("name");
    if (name == claims->end() || !name->second.is_string()) co_return ctx.Redirect(kLoginPath);
    const std::string& username = name->second.get_ref<const std::string&>();
    errors::Result<std::optional<std::int64_t>> revoked;
    if (auto at_hand = kept ? kept(username) : std::nullopt) {
      revoked = *at_hand;
    } else {
      // Without an answer at hand the lookup reads the database: it waits on the worker pool.
      revoked = co_await ctx.Blocking([&] { return revoked_at(username); });
    }
    if (!revoked) co_return errors::Fail(errors::Wrap("access gate: ", revoked.error()));
    if (!*revoked) co_return ctx.Redirect(kLoginPath);  // no such account (any more)
    if (**revoked > 0) {
      const std::optional<std::int64_t> issued = IssuedAt(*claims, config.lifetime);
      if (!issued || *issued <= **revoked) co_return ctx.Redirect(kLoginPath);
    }
    ctx.SetLocal(std::string(jwt::kClaimsLocal), std::move(*claims));
    co_return co_await next();
  };
}

}  // namespace server
