#pragma once

#include <functional>
#include <memory>

#include "http/app.h"
#include "http/rate_limiter.h"
#include "internal/services/handler/admin/collaborators.h"
#include "internal/services/handler/collaborators.h"

// The route table of the blog, in one place: the server registers it, and so does every test
// that runs the pages or the administration over a socket. A route moved here moves for both.
namespace server {

// What the pages for readers (and for their feed readers) are built from.
struct PublicPages {
  std::shared_ptr<handler::CacheService> cache;
  std::shared_ptr<const handler::ArticleRepository> articles;
  std::shared_ptr<const handler::TagRepository> tags;
  // Applied to the main page's handler, when set; a benchmark build empties the cache on demand
  // through it.
  std::function<http::Handler(http::Handler)> wrap_main_page;
};

// "/", "/tag/:tag", "/article/:article", "/feed.xml" and "/sitemap.xml".
void AddPublicRoutes(http::App& app, const PublicPages& pages);

// What the administration's handlers are built from.
struct AdminArea {
  std::shared_ptr<const admin::EnvService> env;
  std::shared_ptr<admin::AuthService> auth;
  // Emptied by every change that a public page shows.
  std::shared_ptr<admin::CacheService> cache;
  std::shared_ptr<admin::UserRepository> users;
  std::shared_ptr<admin::ArticleRepository> articles;
  std::shared_ptr<admin::TagRepository> tags;
  std::shared_ptr<admin::ArticleTagRepository> article_tags;
  std::shared_ptr<admin::TokenRevocations> revocations;
  std::shared_ptr<admin::SignInThrottle> sign_in_throttle;
  // Requests per client to the sign-in page.
  http::RateLimiterSettings sign_in_limit;
};

// Every route below "/admin", each behind `access_gate`.
void AddAdminRoutes(http::App& app, http::Middleware access_gate, const AdminArea& admin);

}  // namespace server
