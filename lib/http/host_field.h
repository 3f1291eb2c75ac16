#pragma once

// Internal to the framework: the check of a request's Host field.
#include <optional>
#include <string>

#include "http/exchange.h"

namespace http {

// Why the request's Host field cannot be trusted, or nullopt: an HTTP/1.1 request must name its
// host, and no request may name two (a proxy in front might route by one and this server answer
// for the other). HTTP/1.0 predates the field and may go without it.
std::optional<std::string> HostProblem(const boost::beast::http::request_header<Fields>& header);

}  // namespace http
