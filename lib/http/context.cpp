#include "http/context.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>  // before Asio: its headers use std::exchange without including it

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>

#include "errors/propagate.h"
#include "http/client_address.h"
#include "http/error.h"
#include "http/exchange.h"
#include "http/media_type.h"
#include "http/text.h"
#include "http/views.h"
#include "http/worker_pool.h"

namespace http {

struct Context::Lazy {
  std::optional<std::vector<std::pair<std::string_view, std::string_view>>> cookies;
  // The form, or why it was refused: a handler may ask twice, and a refused body (too many
  // fields, malformed) is not parsed again.
  std::optional<errors::Result<FormData>> form;
  std::optional<std::string> client_address;
};

namespace {

// Whether the text holds CR, LF or NUL, eight bytes at a time: every answer sets a dozen fields,
// the policy alone 180 bytes, and a byte-by-byte test was a few percent of a page hit.
bool HasControls(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  // Nonzero when a byte of x is zero (exact: no byte is reported that is not zero).
  const auto zero_byte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((zero_byte(word) | zero_byte(word ^ (kOnes * '\r')) | zero_byte(word ^ (kOnes * '\n'))) !=
        0) {
      return true;
    }
  }
  for (; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n' || text[i] == '\0') return true;
  }
  return false;
}

// The text without CR, LF and NUL. Header names and values almost never have them, so the text
// itself is returned then; otherwise the cleaned copy is made in scratch.
boost::beast::string_view WithoutControls(std::string_view text, std::string& scratch) {
  const auto forbidden = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
  if (!HasControls(text)) return {text.data(), text.size()};
  scratch.clear();
  for (char c : text) {
    if (!forbidden(c)) scratch.push_back(c);
  }
  return {scratch.data(), scratch.size()};
}

}  // namespace

Context::Context(Exchange& exchange) : exchange_(exchange) {}

// Made on first use: most requests (a cached page) never read a query, a cookie or a form.
Context::Lazy& Context::Parsed() const {
  if (!lazy_) lazy_ = std::make_unique<Lazy>();
  return *lazy_;
}
Context::~Context() = default;

std::string_view Context::MethodName() const {
  const auto name = exchange_.request.method_string();
  return {name.data(), name.size()};
}

std::optional<http::Method> Context::Method() const { return ParseMethod(MethodName()); }

std::string_view Context::Path() const { return exchange_.path; }
std::string_view Context::RawQuery() const { return exchange_.query; }

std::string_view Context::Target() const {
  const auto target = exchange_.request.target();
  return {target.data(), target.size()};
}

namespace {

ForwardingHeaders ForwardingHeadersOf(const Exchange& exchange) {
  ForwardingHeaders headers;
  for (const auto& field : exchange.request) {
    const auto name_text = field.name_string();
    const std::string_view name(name_text.data(), name_text.size());
    const auto value_text = field.value();
    const std::string_view value(value_text.data(), value_text.size());
    if (text::EqualsNoCase(name, "X-Forwarded-For")) {
      headers.forwarded_for.push_back(value);
    } else if (headers.real_ip.empty() && text::EqualsNoCase(name, "X-Real-IP")) {
      headers.real_ip = value;
    } else if (headers.forwarded_proto.empty() && text::EqualsNoCase(name, "X-Forwarded-Proto")) {
      headers.forwarded_proto = value;
    }
  }
  return headers;
}

const TrustedProxies& TrustedProxiesOf(const Exchange& exchange) {
  static const TrustedProxies kNone;
  return exchange.trusted_proxies != nullptr ? *exchange.trusted_proxies : kNone;
}

}  // namespace

std::string_view Context::ClientAddress() const {
  const TrustedProxies& proxies = TrustedProxiesOf(exchange_);
  // Most servers trust no proxy: then the peer is the answer and nothing is read or kept.
  if (!proxies.Contains(exchange_.client_address)) return exchange_.client_address;
  if (!Parsed().client_address) {
    Parsed().client_address =
        ClientAddressOf(exchange_.client_address, ForwardingHeadersOf(exchange_), proxies);
  }
  return *Parsed().client_address;
}

std::string_view Context::PeerAddress() const { return exchange_.client_address; }

bool Context::OverTls() const {
  const TrustedProxies& proxies = TrustedProxiesOf(exchange_);
  if (!proxies.Contains(exchange_.client_address)) return false;
  return ForwardedOverTls(exchange_.client_address, ForwardingHeadersOf(exchange_), proxies);
}

boost::asio::awaitable<void> Context::RunBlocking(void (*call)(void*), void* work) {
  WorkerPool* pool = exchange_.pool;
  if (pool == nullptr) {
    call(work);
    co_return;
  }
  std::exception_ptr failure;
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void()>(
      [pool, call, work, &failure](auto handler) {
        pool->Post([handler = std::move(handler), call, work, &failure]() mutable {
          try {
            call(work);
          } catch (...) {
            failure = std::current_exception();
          }
          auto executor = boost::asio::get_associated_executor(handler);
          boost::asio::post(executor, [handler = std::move(handler)]() mutable { handler(); });
        });
      },
      boost::asio::use_awaitable);
  if (failure) std::rethrow_exception(failure);
}

std::string_view Context::Header(std::string_view name) const {
  const auto it = exchange_.request.find(boost::beast::string_view(name.data(), name.size()));
  if (it == exchange_.request.end()) return {};
  return {it->value().data(), it->value().size()};
}

bool Context::HasHeader(std::string_view name) const {
  return exchange_.request.find(boost::beast::string_view(name.data(), name.size())) !=
         exchange_.request.end();
}

const std::string& Context::Body() const { return exchange_.request.body(); }

std::string_view Context::Param(std::string_view name) const {
  for (const auto& [key, value] : exchange_.params) {
    if (key == name) return value;
  }
  return {};
}

std::optional<std::int64_t> Context::ParamInt(std::string_view name) const {
  return text::ParseInt64(Param(name));
}

const Params& Context::AllParams() const { return exchange_.params; }

// The query is read afresh by each lookup rather than kept as a list of pairs: a lookup is one
// pass over a target the header limit bounds, and holds one pair at a time.
std::optional<std::string> Context::Query(std::string_view name) const {
  std::optional<std::string> found;
  VisitUrlEncoded(exchange_.query, [&](std::string_view key, std::string_view value) {
    if (key != name) return true;
    found.emplace(value);
    return false;
  });
  return found;
}

std::vector<std::string> Context::QueryAll(std::string_view name) const {
  std::vector<std::string> out;
  VisitUrlEncoded(exchange_.query, [&](std::string_view key, std::string_view value) {
    if (key == name) out.emplace_back(value);
    return true;
  });
  return out;
}

std::optional<std::string_view> Context::Cookie(std::string_view name) const {
  if (!Parsed().cookies) {
    auto& cookies = Parsed().cookies.emplace();
    // Every Cookie header counts against one bound; the ones past it are not seen.
    for (const auto& field : exchange_.request) {
      if (field.name() != boost::beast::http::field::cookie) continue;
      const auto value = field.value();
      for (const auto& pair :
           ParseCookieHeader({value.data(), value.size()}, kMaxCookies - cookies.size())) {
        cookies.push_back(pair);
      }
    }
  }
  for (const auto& [key, value] : *Parsed().cookies) {
    if (key == name) return value;
  }
  return std::nullopt;
}

namespace {

// The body as a form, by its content type. The parsers' own errors are framework errors already
// (400 for a malformed body, 413 for too many fields).
errors::Result<FormData> ParseForm(std::string_view content_type, const std::string& body) {
  auto type = ParseMediaType(content_type);
  if (!type) return errors::Fail(FrameworkError(400, "Content-Type: " + type.error().Text()));
  if (type->type == "application/x-www-form-urlencoded") {
    ASSIGN_OR_RETURN(auto values, ParseUrlEncoded(body));
    return FormData{std::move(values), {}};
  }
  if (type->type == "multipart/form-data") {
    const auto boundary = type->Param("boundary");
    if (!boundary) return errors::Fail(FrameworkError(400, "multipart body without boundary"));
    return ParseMultipart(body, *boundary);
  }
  return errors::Fail(FrameworkError(422, "Unprocessable Entity"));
}

}  // namespace

errors::Result<const FormData*> Context::Form() {
  auto& form = Parsed().form;
  if (!form) form = ParseForm(Header("Content-Type"), Body());
  if (!*form) return errors::Fail(form->error());
  return &**form;
}

void Context::SetLocal(std::string key, std::any value) {
  for (auto& [existing, stored] : exchange_.locals) {
    if (existing == key) {
      stored = std::move(value);
      return;
    }
  }
  exchange_.locals.emplace_back(std::move(key), std::move(value));
}

const std::any* Context::Local(std::string_view key) const {
  for (const auto& [existing, stored] : exchange_.locals) {
    if (existing == key) return &stored;
  }
  return nullptr;
}

void Context::SetStatus(int status) { exchange_.response.result(static_cast<unsigned>(status)); }
int Context::Status() const { return static_cast<int>(exchange_.response.result_int()); }

void Context::SetHeader(std::string_view name, std::string_view value) {
  std::string name_scratch;
  std::string value_scratch;
  exchange_.response.set(WithoutControls(name, name_scratch),
                         WithoutControls(value, value_scratch));
}

void Context::SetHeader(const FixedField& field) {
  exchange_.response.set(boost::beast::string_view(field.Name().data(), field.Name().size()),
                         boost::beast::string_view(field.Value().data(), field.Value().size()));
}

void Context::AddHeader(std::string_view name, std::string_view value) {
  std::string name_scratch;
  std::string value_scratch;
  exchange_.response.insert(WithoutControls(name, name_scratch),
                            WithoutControls(value, value_scratch));
}

void Context::RemoveHeader(std::string_view name) {
  exchange_.response.erase(boost::beast::string_view(name.data(), name.size()));
}

std::string_view Context::ResponseHeader(std::string_view name) const {
  const auto it = exchange_.response.find(boost::beast::string_view(name.data(), name.size()));
  if (it == exchange_.response.end()) return {};
  return {it->value().data(), it->value().size()};
}

void Context::AddVary(std::string_view field) {
  const std::string_view current = ResponseHeader("Vary");
  std::string_view rest = current;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    if (text::EqualsNoCase(text::TrimBlanks(rest.substr(0, comma)), field)) return;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  if (current.empty()) {
    SetHeader("Vary", field);
    return;
  }
  // The joined list is short: it is made on the stack, and the field copies it.
  constexpr std::string_view kSeparator = ", ";
  const std::size_t size = current.size() + kSeparator.size() + field.size();
  char room[256];
  std::string spilled;
  char* joined = room;
  if (size > sizeof room) {
    spilled.resize(size);
    joined = spilled.data();
  }
  char* end = std::copy(current.begin(), current.end(), joined);
  end = std::copy(kSeparator.begin(), kSeparator.end(), end);
  std::copy(field.begin(), field.end(), end);
  SetHeader("Vary", {joined, size});
}

errors::Status Context::SetCookie(const http::Cookie& cookie) {
  ASSIGN_OR_RETURN(auto value, FormatSetCookie(cookie));
  AddHeader("Set-Cookie", value);
  return {};
}

void Context::SetBody(std::string body, std::string_view content_type) {
  exchange_.response.body() = std::move(body);
  exchange_.shared_body.reset();
  exchange_.shared_body_file = -1;
  SetHeader("Content-Type", content_type);
}

void Context::SetSharedBody(std::shared_ptr<const std::string> body, std::string_view content_type,
                            int file) {
  exchange_.response.body().clear();
  exchange_.shared_body_file = body ? file : -1;
  exchange_.shared_body = std::move(body);
  SetHeader("Content-Type", content_type);
}

void Context::SendText(std::string body) { SetBody(std::move(body), "text/plain; charset=utf-8"); }

const std::string& Context::ResponseBody() const {
  if (exchange_.shared_body) return *exchange_.shared_body;
  return exchange_.response.body();
}

void Context::ResetResponse() {
  // The fresh fields live where the old ones did.
  exchange_.response = MessageIn<Response>(exchange_.response.get_allocator().Resource());
  exchange_.shared_body.reset();
  exchange_.shared_body_file = -1;
  exchange_.response.result(200);
}

errors::Status Context::Render(std::string_view name, const tmpl::ViewData& data,
                               std::string_view layout) {
  if (exchange_.views == nullptr) return errors::Fail("render: no views are configured");
  ASSIGN_OR_RETURN(auto page, exchange_.views->Render(name, data, layout));
  SetBody(std::move(page), "text/html; charset=utf-8");
  return {};
}

errors::Status Context::Redirect(std::string_view location, int status) {
  SetHeader("Location", location);
  SetStatus(status);
  return {};
}

}  // namespace http
