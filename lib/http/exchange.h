#pragma once

// Internal to the framework: the request and response of one exchange as the engine holds them.
#include <utility>  // before Asio: its headers use std::exchange without including it

#include <any>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/router.h"

namespace http {

class TrustedProxies;
class Views;

struct Exchange {
  boost::beast::http::request<boost::beast::http::string_body> request;
  boost::beast::http::response<boost::beast::http::string_body> response;
  std::string client_address;
  std::string_view path;   // into request.target()
  std::string_view query;  // into request.target()
  Params params;
  const Views* views = nullptr;
  // The application's trusted proxies, set by the pipeline before anything reads the client's
  // address; null reads as none.
  const TrustedProxies* trusted_proxies = nullptr;
  std::vector<std::pair<std::string, std::any>> locals;
  // True while the chain runs on the connection's I/O thread (Execution::kConnectionFirst).
  bool on_connection = false;
  // True when it runs again on the pool after that attempt offloaded.
  bool offloaded = false;
};

}  // namespace http
