/*
 * Turns registration calls into entries of one Pipeline: the router gets the paths, routes the
 * handlers, and stages the middleware. App owns the Pipeline on the heap, and the root group and
 * the groups opened from it point to that same object, each with its own prefix and body limit. A
 * bad registration does not fail at the call; its message goes to build_errors and chaining goes
 * on. Stages keep the order of the Use and Group calls.
 */
#include "http/app.h"

#include "http/pipeline.h"

namespace http {
namespace {

// "/admin" + "/" is "/admin/", which the router also answers for "/admin".
std::string JoinPath(std::string_view prefix, std::string_view path) {
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  // Prefix "/admin/" with path "users" gives "/admin/users"; two empty arguments give "/".
  std::string joined(prefix);
  if (path.empty() || path.front() != '/') joined += '/';
  joined += path;
  return joined;
}

}  // namespace

RouteGroup& RouteGroup::Get(std::string_view path, AsyncHandler handler,
                            std::vector<Middleware> gates) {
  return Add({Method::kGet}, path, std::move(handler), std::move(gates));
}

RouteGroup& RouteGroup::Post(std::string_view path, AsyncHandler handler,
                             std::vector<Middleware> gates) {
  return Add({Method::kPost}, path, std::move(handler), std::move(gates));
}

RouteGroup& RouteGroup::Any(std::string_view path, AsyncHandler handler,
                            std::vector<Middleware> gates) {
  return Add(MethodSet::All(), path, std::move(handler), std::move(gates));
}

RouteGroup& RouteGroup::Add(MethodSet methods, std::string_view path, AsyncHandler handler,
                            std::vector<Middleware> gates) {
  const std::string full = JoinPath(prefix_, path);
  if (!handler) {
    pipeline_->build_errors.push_back("route " + full + " has no handler");
    return *this;
  }
  // An empty gate is noted without returning, so a bad path in the same call is noted too.
  for (const Middleware& gate : gates) {
    if (!gate) pipeline_->build_errors.push_back("route " + full + " has an empty gate");
  }
  // The handler is stored only once the router has accepted the path, so a refused route leaves no
  // entry in routes.
  if (auto added = pipeline_->router.Add(methods, full); !added) {
    pipeline_->build_errors.push_back(added.error().Text());
    return *this;
  }
  pipeline_->routes.push_back(Pipeline::Route{std::move(handler), std::move(gates), body_limit_});
  return *this;
}

RouteGroup& RouteGroup::Get(std::string_view path, Handler handler, std::vector<Middleware> gates) {
  // The wrapped handler selects the AsyncHandler overload, so both kinds end in the same Add.
  return Get(path, OnWorkerPool(std::move(handler)), std::move(gates));
}

RouteGroup& RouteGroup::Post(std::string_view path, Handler handler,
                             std::vector<Middleware> gates) {
  return Post(path, OnWorkerPool(std::move(handler)), std::move(gates));
}

RouteGroup& RouteGroup::Any(std::string_view path, Handler handler, std::vector<Middleware> gates) {
  return Any(path, OnWorkerPool(std::move(handler)), std::move(gates));
}

RouteGroup& RouteGroup::Add(MethodSet methods, std::string_view path, Handler handler,
                            std::vector<Middleware> gates) {
  return Add(methods, path, OnWorkerPool(std::move(handler)), std::move(gates));
}

RouteGroup RouteGroup::Group(std::string_view prefix, std::vector<Middleware> middleware) {
  // Trailing slashes go, so that a stage for "/admin/" also covers a bare "/admin"; a lone "/"
  // stays.
  std::string full = JoinPath(prefix_, prefix);
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  for (Middleware& m : middleware) {
    if (!m) {
      pipeline_->build_errors.push_back("group " + full + " has an empty middleware");
      continue;
    }
    pipeline_->stages.push_back(Pipeline::Stage{true, full, std::move(m)});
  }
  return RouteGroup(*pipeline_, std::move(full), body_limit_);
}

RouteGroup RouteGroup::WithBodyLimit(std::size_t limit) {
  return RouteGroup(*pipeline_, prefix_, limit);
}

App::App(Settings settings)
    : pipeline_(std::make_unique<Pipeline>()), root_(*pipeline_, std::string()) {
  // The settings move in first, because Parse reads them from the pipeline.
  pipeline_->settings = std::move(settings);
  if (auto proxies = TrustedProxies::Parse(pipeline_->settings.trusted_proxies)) {
    pipeline_->trusted_proxies = std::move(*proxies);
  } else {
    pipeline_->build_errors.push_back(proxies.error().Text());
  }
}

// Defaulted here, where Pipeline is complete, as unique_ptr needs for deleting it. A move hands
// over the pointer, so root_ and existing groups still reach the same Pipeline. Assigning over an
// App frees its old one, and groups opened from that must not be used again.
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

void App::Static(std::string directory) { pipeline_->static_directory = std::move(directory); }

void App::Use(Middleware middleware) {
  if (!middleware) {
    pipeline_->build_errors.push_back("empty middleware");
    return;
  }
  pipeline_->stages.push_back(Pipeline::Stage{false, std::string(), std::move(middleware)});
}

void App::Use(std::string_view prefix, Middleware middleware) {
  // Only the stage is wanted, so the returned group is dropped.
  root_.Group(prefix, {std::move(middleware)});
}

RouteGroup App::Group(std::string_view prefix, std::vector<Middleware> middleware) {
  return root_.Group(prefix, std::move(middleware));
}

RouteGroup App::WithBodyLimit(std::size_t limit) { return root_.WithBodyLimit(limit); }

}  // namespace http
