#pragma once

// Internal to the framework: checks on how a request says where its body ends.
#include <optional>
#include <string>

#include "http/exchange.h"

namespace http {

// Why the request's framing cannot be trusted, or nullopt. Refused are: a Transfer-Encoding
// whose last coding is not "chunked" (or that names "chunked" twice), any Transfer-Encoding on
// HTTP/1.0, a Content-Length beside a Transfer-Encoding, and Content-Length values that differ.
// Each of them lets a proxy in front and this server disagree about where a request ends.
std::optional<std::string> FramingProblem(const boost::beast::http::request_header<Fields>& header);

}  // namespace http
