#pragma once

#include <memory>

#include "errors/errors.h"
#include "http/app.h"
#include "internal/server/provider.h"

// The HTTP application of the blog: settings, static files, middleware chain, access gates and
// the route table, with every handler given its collaborators once.
namespace server {

// Builds the application. Fails only for a configuration that would leave the administration
// open: an empty token key would let anyone sign a valid token.
errors::Result<http::App> Init(std::shared_ptr<const ServiceProvider> provider);

}  // namespace server
