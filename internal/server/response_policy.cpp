#include "internal/server/response_policy.h"

#include <string>

namespace server {

void AddResponsePolicies(http::App& app, std::string_view admin_prefix) {
  app.Use([](http::Context& ctx, http::Next next) {
    ctx.SetHeader("Content-Security-Policy", kPublicPolicy);
    return next();
  });
  app.Use(admin_prefix, [](http::Context& ctx, http::Next next) {
    ctx.SetHeader("Content-Security-Policy", kAdminPolicy);
    ctx.SetHeader("Cache-Control", "no-store");
    return next();
  });
}

}  // namespace server
