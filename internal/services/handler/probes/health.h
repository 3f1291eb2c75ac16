#pragma once

#include <chrono>
#include <functional>

#include "errors/errors.h"
#include "http/handler.h"

// The health probe for load balancers and service managers: 200 "ok" when the database answers a
// ping within the deadline, 503 otherwise. It never touches the page cache.
namespace probes {

using Ping = std::function<errors::Status()>;

// A ping can hang (a host that drops packets, a pool with every connection taken), so it runs on
// a thread of its own and the request waits for at most `deadline`. One ping runs at a time:
// requests that arrive while it runs wait for the same answer, so a hanging database never
// piles up threads. An empty ping answers 503.
http::Handler HealthHandler(Ping ping, std::chrono::milliseconds deadline);

}  // namespace probes
