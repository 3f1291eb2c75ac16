#pragma once

// Internal to the framework: the request and response of one exchange as the engine holds them.
#include <utility>  // before Asio: its headers use std::exchange without including it

#include <any>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/field_arena.h"
#include "http/router.h"

namespace http {

class TrustedProxies;
class Views;
class WorkerPool;

struct Exchange {
  Exchange() = default;
  // The fields of the request and the response take their memory from `fields`, which must
  // outlive the exchange.
  explicit Exchange(std::pmr::memory_resource* fields)
      : request(MessageIn<Request>(fields)), response(MessageIn<Response>(fields)) {}

  Request request;
  Response response;
  // The body when a handler hands over bytes kept elsewhere (Context::SetSharedBody): it then
  // stands instead of response.body(), which stays empty.
  std::shared_ptr<const std::string> shared_body;
  // A sealed file holding exactly the shared body's bytes, open for as long as they live, which
  // the engine sends from instead of them (see BodyFile); -1 when there is none.
  int shared_body_file = -1;
  std::string client_address;
  std::string_view path;   // into request.target()
  std::string_view query;  // into request.target()
  Params params;
  // The route, when the engine matched it before the body was read (for the body's limit).
  std::optional<RouteMatch> route;
  const Views* views = nullptr;
  // The application's trusted proxies, set by the pipeline before anything reads the client's
  // address; null reads as none.
  const TrustedProxies* trusted_proxies = nullptr;
  std::vector<std::pair<std::string, std::any>> locals;
  // Where Context::Blocking runs its work; null (a context made outside the engine) runs it in
  // place.
  WorkerPool* pool = nullptr;
};

}  // namespace http
