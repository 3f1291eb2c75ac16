#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "errors/errors.h"
#include "http/app.h"
#include "http/rate_limiter.h"
#include "internal/server/provider.h"
#include "internal/services/handler/admin/collaborators.h"
#include "internal/services/handler/collaborators.h"
#include "internal/services/handler/preview.h"

// The HTTP application of the blog: settings, static files, middleware chain, access gates and
// the route table, with every handler given its collaborators once. The route table is the one
// the tests register too (AddPublicRoutes, AddAdminRoutes): a route moved here moves for them.
namespace server {

// Builds the application. Fails only for a configuration that would leave the administration
// open: an empty token key would let anyone sign a valid token.
errors::Result<http::App> Init(std::shared_ptr<const ServiceProvider> provider);

// What the pages for readers (and for their feed readers) are built from.
struct PublicPages {
  std::shared_ptr<handler::CacheService> cache;
  std::shared_ptr<const handler::ArticleRepository> articles;
  std::shared_ptr<const handler::TagRepository> tags;
  // Applied to the main page's handler, when set; a benchmark build empties the cache on demand
  // through it.
  std::function<http::AsyncHandler(http::AsyncHandler)> wrap_main_page;
  // The address every absolute link starts with, and the site's texts.
  site::Settings site = site::Defaults();
  // The readers' search; none leaves "/search" out.
  std::shared_ptr<const handler::SearchRepository> search;
  // The feed's and the sitemap's reads.
  std::shared_ptr<const handler::FeedRepository> feeds;
};

// "/", "/tag/:tag", "/article/:article", "/feed.xml", "/sitemap.xml" and "/search".
void AddPublicRoutes(http::App& app, const PublicPages& pages);

// "/media/:name": the uploaded pictures, from `directory`.
void AddMediaFiles(http::App& app, std::filesystem::path directory);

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
  std::shared_ptr<admin::ArticleSourceRepository> article_sources;
  std::shared_ptr<admin::TokenRevocations> revocations;
  std::shared_ptr<admin::SignInThrottle> sign_in_throttle;
  // Requests per client to the sign-in page.
  http::RateLimiterSettings sign_in_limit;
  // What the author's previews of the article page read.
  handler::PreviewSources previews;
  // The uploaded pictures; none leaves the media routes out.
  std::shared_ptr<admin::MediaLibrary> media;
};

// Every route below "/admin", each behind `access_gate`.
void AddAdminRoutes(http::App& app, http::Middleware access_gate, const AdminArea& admin);

}  // namespace server
