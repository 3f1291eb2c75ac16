#include "internal/server/access_gate.h"

#include <chrono>

#include "jwt/jwt.h"

namespace server {
namespace {

std::int64_t NowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

http::Middleware AccessGate(JWTConfig config) {
  return [config = std::move(config)](http::Context& ctx, const http::Next& next) {
    // Only the exact path passes unchecked: "/Admin/Login" or "/admin/login/" reach the same
    // handler through the router, but not without a token.
    if (ctx.Path() == kLoginPath) return next();
    auto cookie = ctx.Cookie(config.cookie);
    if (!cookie || cookie->empty()) return ctx.Redirect(kLoginPath);
    auto claims = jwt::Verify(*cookie, config.secret_key, NowSeconds());
    if (!claims) return ctx.Redirect(kLoginPath);
    ctx.SetLocal(kUserLocal, std::move(*claims));
    return next();
  };
}

}  // namespace server
