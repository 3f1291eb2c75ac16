/*
 * Judges a request by how many Host fields it has; what they contain is not looked at.
 */
#include "http/host_field.h"

namespace http {

std::optional<std::string> HostProblem(const boost::beast::http::request_header<Fields>& header) {
  const std::size_t hosts = header.count(boost::beast::http::field::host);
  if (hosts > 1) return std::string("more than one Host header");
  // Beast holds the version as major times ten plus minor, so 11 is HTTP/1.1.
  if (hosts == 0 && header.version() >= 11) return std::string("missing Host header");
  return std::nullopt;
}

}  // namespace http
