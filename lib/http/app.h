#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "http/handler.h"
#include "http/method.h"
#include "http/settings.h"

// The application: a fixed pipeline built once at start-up and then shared by every request.
// Each request passes, in this order: the refusal of methods outside the nine served ones (400
// "Invalid http method"); the static files; the middleware stages in the order they were added
// (a prefix stage only for paths that start with its prefix, compared without case); then the
// router with the route's own gates and its handler, or the not-found (404) / method-not-allowed
// (405 with Allow) errors. Every error goes to the settings' error handler.
namespace http {

struct Pipeline;
class Server;

// Routes registered below a prefix. Groups are handles into their application and stay valid
// as long as it does.
class RouteGroup {
 public:
  // GET routes answer HEAD too; Any answers all nine methods. A Handler runs on the worker
  // pool (OnWorkerPool), an AsyncHandler on the connection's loop.
  RouteGroup& Get(std::string_view path, AsyncHandler handler, std::vector<Middleware> gates = {});
  RouteGroup& Post(std::string_view path, AsyncHandler handler, std::vector<Middleware> gates = {});
  RouteGroup& Any(std::string_view path, AsyncHandler handler, std::vector<Middleware> gates = {});
  RouteGroup& Add(MethodSet methods, std::string_view path, AsyncHandler handler,
                  std::vector<Middleware> gates = {});
  RouteGroup& Get(std::string_view path, Handler handler, std::vector<Middleware> gates = {});
  RouteGroup& Post(std::string_view path, Handler handler, std::vector<Middleware> gates = {});
  RouteGroup& Any(std::string_view path, Handler handler, std::vector<Middleware> gates = {});
  RouteGroup& Add(MethodSet methods, std::string_view path, Handler handler,
                  std::vector<Middleware> gates = {});

  // A nested group; its middleware runs for every path under the joined prefix.
  RouteGroup Group(std::string_view prefix, std::vector<Middleware> middleware = {});

  // The same group, except that the routes registered through the returned handle (and its
  // nested groups) take request bodies of up to `limit` bytes instead of the settings'
  // body_limit, which may be smaller or larger. The route is found once the headers are in, so
  // a body over its route's limit is refused with 413 before any of it is read, as one over
  // body_limit is.
  RouteGroup WithBodyLimit(std::size_t limit);

 private:
  friend class App;
  RouteGroup(Pipeline& pipeline, std::string prefix, std::optional<std::size_t> body_limit = {})
      : pipeline_(&pipeline), prefix_(std::move(prefix)), body_limit_(body_limit) {}
  Pipeline* pipeline_;
  std::string prefix_;
  std::optional<std::size_t> body_limit_;  // none: the settings' body_limit
};

class App {
 public:
  explicit App(Settings settings = {});
  App(App&&) noexcept;
  App& operator=(App&&) noexcept;
  ~App();

  // Serves the files below `directory` at "/" (GET and HEAD), ahead of every middleware stage.
  void Static(std::string directory);

  // A middleware stage for every request.
  void Use(Middleware middleware);
  // A middleware stage for the paths that start with `prefix` (compared without case, as a
  // plain prefix: "/admin" covers "/administrator" too). It sees the same path as the router.
  void Use(std::string_view prefix, Middleware middleware);

  // Opens a group: its middleware becomes prefix stages (added now, in order), its routes are
  // registered under the prefix. The group's "/" route answers the prefix with and without a
  // trailing slash.
  RouteGroup Group(std::string_view prefix, std::vector<Middleware> middleware = {});

  // Routes at the top level with a body limit of their own (see RouteGroup::WithBodyLimit).
  RouteGroup WithBodyLimit(std::size_t limit);

  // The same as RouteGroup's, at the top level.
  template <class AnyHandler>
  RouteGroup& Get(std::string_view path, AnyHandler handler, std::vector<Middleware> gates = {}) {
    return root_.Get(path, std::move(handler), std::move(gates));
  }
  template <class AnyHandler>
  RouteGroup& Post(std::string_view path, AnyHandler handler, std::vector<Middleware> gates = {}) {
    return root_.Post(path, std::move(handler), std::move(gates));
  }
  template <class AnyHandler>
  RouteGroup& Any(std::string_view path, AnyHandler handler, std::vector<Middleware> gates = {}) {
    return root_.Any(path, std::move(handler), std::move(gates));
  }
  template <class AnyHandler>
  RouteGroup& Add(MethodSet methods, std::string_view path, AnyHandler handler,
                  std::vector<Middleware> gates = {}) {
    return root_.Add(methods, path, std::move(handler), std::move(gates));
  }

  // Starts serving on "host:port" (IPv4 only; an empty host is every interface, port 0 picks a
  // free port) and returns at once. Registration errors (a malformed route) are reported here.
  // The running server keeps its own copy of the pipeline: later registrations do not reach it.
  errors::Result<std::unique_ptr<Server>> Start(std::string_view address) const;

  // Start, then serve until SIGTERM or SIGINT arrives; then stop gracefully (Server::Shutdown
  // with the settings' drain_timeout) and return. Fails only when it cannot start.
  errors::Status Listen(std::string_view address) const;

 private:
  std::unique_ptr<Pipeline> pipeline_;
  RouteGroup root_;
};

// A running server. Destroying it stops it: the listener closes, open connections are dropped,
// and requests being handled are waited for.
class Server {
 public:
  virtual ~Server() = default;
  virtual std::uint16_t Port() const = 0;
  // Connections open right now.
  virtual std::size_t Connections() const = 0;
  // Blocks until Stop is called from another thread.
  virtual void Wait() = 0;
  virtual void Stop() = 0;
  // The graceful stop: closes the listener (new connections are refused) and the connections
  // waiting for a request, lets the requests in flight finish and closes their connections
  // after the answer, waiting at most drain_limit for them; then Stop.
  virtual void Shutdown(std::chrono::milliseconds drain_limit) = 0;
};

}  // namespace http
