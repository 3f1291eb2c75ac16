#pragma once

// Internal to the framework: the request chain as the application built it.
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
    Handler handler;
    std::vector<Middleware> gates;
    Execution execution = Execution::kWorkerPool;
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
  // method check and the static files; every error ends in HandleError. Never throws.
  void Run(Context& context) const;

  // The body limit of the route this request reaches; the settings' body_limit when the route has
  // none of its own or no route answers the request.
  std::size_t BodyLimit(Method method, std::string_view path) const;
  // The largest body limit of the settings and every route: all a request may announce before
  // its route is known.
  std::size_t LargestBodyLimit() const;

  // Whether the route this request reaches runs first on the connection's thread.
  bool StartsOnConnection(Method method, std::string_view path) const;

  // Run, on the connection's thread: true when the chain completed the response. False when it
  // must run again on the worker pool (the handler offloaded, or anything failed, since the error
  // handler may block); the response is then left for the caller to reset.
  bool RunOnConnection(Context& context) const;

  // Gives an error to the error handler; when that fails too (or throws), answers 500 with
  // "Internal Server Error" unless a body was written.
  void HandleError(Context& context, const errors::Error& error) const;
};

}  // namespace http
