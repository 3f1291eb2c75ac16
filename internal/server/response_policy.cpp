/*
 * Installs two middleware stages that write fixed header fields, then pass the request on.
 */
#include "internal/server/response_policy.h"

#include <string>

namespace server {
namespace {

constexpr http::FixedField kPublicPolicyField{"Content-Security-Policy", kPublicPolicy};
constexpr http::FixedField kAdminPolicyField{"Content-Security-Policy", kAdminPolicy};
constexpr http::FixedField kNoStore{"Cache-Control", "no-store"};

}  // namespace

void AddResponsePolicies(http::App& app, std::string_view admin_prefix) {
  app.Use([](http::Context& ctx, http::Next next) {
    // Set before next(), so a policy the handler sets later can replace it.
    ctx.SetHeader(kPublicPolicyField);
    return next();
  });
  // Added after the general stage, so below the prefix this policy replaces the public one.
  app.Use(admin_prefix, [](http::Context& ctx, http::Next next) {
    ctx.SetHeader(kAdminPolicyField);
    ctx.SetHeader(kNoStore);
    return next();
  });
}

}  // namespace server
