#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "http/handler.h"
#include "http/views.h"

namespace http {

struct Settings {
  // Views used by Context::Render; may stay empty when nothing renders.
  std::shared_ptr<const Views> views;
  // Receives every error; when empty, a plain-text answer with the framework error's status (or
  // 500 and "Internal Server Error" for any other error) is given.
  ErrorHandler error_handler;

  std::size_t body_limit = 4 * 1024 * 1024;  // larger bodies: 413
  std::size_t header_limit = 4096;           // request line and headers; larger: 431
  std::size_t max_connections = 262144;      // further connections are closed at once
  // TCP peers whose forwarding headers are believed; never capped per address
  std::vector<std::string> trusted_proxies;

  // Time-outs. A request's line and headers must arrive within header_timeout of its first
  // byte, and its body must not stall for body_stall_timeout (both answered 408); a keep-alive
  // connection waiting for its next request is closed after idle_timeout; a response whose
  // write makes no progress for write_stall_timeout closes the connection.
  std::chrono::milliseconds header_timeout = std::chrono::seconds(60);
  std::chrono::milliseconds body_stall_timeout = std::chrono::seconds(60);
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(120);
  std::chrono::milliseconds write_stall_timeout = std::chrono::seconds(60);
  // After refusing a request, how long the rest of what the client sends is read and dropped
  // before closing, so that the client gets to read the answer instead of a reset.
  std::chrono::milliseconds linger_timeout = std::chrono::seconds(2);
  // On SIGTERM or SIGINT (see App::Listen), how long requests in flight may take to finish.
  std::chrono::milliseconds drain_timeout = std::chrono::seconds(10);

  // Threads that run the sockets (0: one per CPU the process may run on) and threads that run
  // the request chain (0: four per such CPU, at least 32). A request that blocks (on bcrypt, the
  // database, a mail server that does not answer) holds its thread meanwhile, so when every one of
  // them is busy the pool adds threads, up to worker_limit; the added ones end after 30 s without
  // work.
  std::size_t io_threads = 0;
  std::size_t worker_threads = 0;
  std::size_t worker_limit = 1024;
};

}  // namespace http
