#pragma once

// Internal to the framework: the request and response of one exchange as the engine holds them.
#include <utility>  // before Asio: its headers use std::exchange without including it

#include <any>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/router.h"

namespace http {

class TrustedProxies;
class Views;
class WorkerPool;

struct Exchange {
  boost::beast::http::request<boost::beast::http::string_body> request;
  boost::beast::http::response<boost::beast::http::string_body> response;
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
