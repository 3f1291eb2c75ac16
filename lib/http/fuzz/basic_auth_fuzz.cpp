// Arbitrary bytes as the value of an Authorization header, parsed by the server's own parser and
// checked by the basic-authentication gate of the monitoring page. The gate must let a request
// through exactly when the header is the "basic" scheme (any case), one separating character and
// the standard base64 of "user:password" for the configured pair; anything else is answered 401
// with its challenge. The decoder itself has a fuzz target of its own (lib/base64/fuzz).
#include <utility>  // before Asio: its headers use std::exchange without including it

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/http/parser.hpp>

#include "base64/base64.h"
#include "http/basic_auth.h"
#include "http/context.h"
#include "http/exchange.h"
#include "http/text.h"

namespace {

namespace bh = boost::beast::http;

constexpr std::string_view kUser = "operator";
// A colon and non-ASCII bytes inside the password: only the first colon separates.
constexpr std::string_view kPassword = "pa:ss w\xC3\xB6rd";

void Check(bool condition) {
  if (!condition) std::abort();
}

class Passed final : public http::Next::Chain {
 public:
  http::Task Run(http::Context&, std::size_t) const override {
    called = true;
    co_return errors::Status{};
  }
  mutable bool called = false;
};

bool ShouldAdmit(std::string_view header) {
  if (header.size() <= 6 || !http::text::EqualsNoCase(header.substr(0, 5), "basic")) return false;
  const auto decoded = base64::Decode(header.substr(6), base64::Strictness::kAnyLowBits);
  return decoded && *decoded == std::string(kUser) + ":" + std::string(kPassword);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string request =
      "GET /metrics HTTP/1.1\r\nHost: x\r\nAuthorization: " + std::string(input) + "\r\n\r\n";
  bh::request_parser<bh::string_body, http::FieldAllocator<char>> parser;
  parser.eager(true);
  boost::beast::error_code ec;
  parser.put(boost::asio::buffer(request), ec);
  if (ec || !parser.is_done()) return 0;

  http::Exchange exchange;
  exchange.request = parser.release();
  const auto target = exchange.request.target();
  exchange.path = std::string_view(target.data(), target.size());
  http::Context context(exchange);
  const std::string header(context.Header("Authorization"));

  static const http::Middleware gate = [] {
    http::BasicAuthSettings settings{std::string(kUser), std::string(kPassword), "metrics"};
    // Every input comes from the same client: what is fuzzed here is the reading of the header,
    // not the growing waits after failures, which would soon answer 429 instead.
    settings.guessing.free_failures = std::numeric_limits<std::int64_t>::max();
    return http::BasicAuth(std::move(settings));
  }();
  // The gate is a coroutine; it never waits, so a loop of its own runs it to the end at once.
  Passed chain;
  boost::asio::io_context loop;
  std::optional<errors::Status> status;
  boost::asio::co_spawn(loop, gate(context, http::Next(chain, context, 0)),
                        [&](std::exception_ptr failure, errors::Status result) {
                          Check(failure == nullptr);
                          status = std::move(result);
                        });
  loop.run();
  Check(status.has_value() && status->has_value());
  Check(chain.called == ShouldAdmit(header));
  if (!chain.called) {
    Check(exchange.response.result_int() == 401);
    Check(exchange.response[bh::field::www_authenticate] == "basic realm=metrics");
  }
  return 0;
}
