#pragma once

// Internal to the framework: the request chain as the application built it.
#include <utility>  // before Asio: its headers use std::exchange without including it

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "http/client_address.h"
#include "http/context.h"
#include "http/handler.h"
#include "http/router.h"
#include "http/settings.h"

namespace http {

struct Pipeline {
  struct Stage {
    bool has_prefix = false;
    std::string prefix;
    Middleware middleware;
  };
  struct Route {
    AsyncHandler handler;
    std::vector<Middleware> gates;
    std::optional<std::size_t> body_limit;  // none: the settings' body_limit
  };

  Settings settings;
  TrustedProxies trusted_proxies;  // settings.trusted_proxies, read once
  std::string static_directory;    // empty: no static files
  std::vector<Stage> stages;
  Router router;
  std::vector<Route> routes;
  std::vector<std::string> build_errors;

  // Runs the stages, the router, the route's gates and handler for a request that passed the
  // method check and the static files, on the connection's loop; every error ends in
  // HandleError. Never throws.
  boost::asio::awaitable<void> Run(Context& context) const;

  // The body limit of the route a request matched; the settings' body_limit when the route has
  // none of its own or no route answers the request.
  std::size_t BodyLimit(const RouteMatch& match) const;

  // Gives an error to the error handler, on the worker pool; when that fails too (or throws),
  // answers 500 with "Internal Server Error" unless a body was written.
  boost::asio::awaitable<void> HandleError(Context& context, const errors::Error& error) const;
};

}  // namespace http
