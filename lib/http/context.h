#pragma once

#include <utility>  // before Asio: its headers use std::exchange without including it

#include <any>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "errors/errors.h"
#include "http/cookies.h"
#include "http/fixed_field.h"
#include "http/method.h"
#include "http/multipart.h"
#include "http/router.h"
#include "http/url_encoding.h"

namespace tmpl {
class ViewData;
}

namespace http {

class Views;
struct Exchange;

// One request and the response being built for it: what every middleware stage, gate, handler
// and the error handler receive. It lives for one request and is used by one thread at a time.
class Context {
 public:
  explicit Context(Exchange& exchange);
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context();

  // --- The request ---
  // Empty when the engine refused the request before its request line was read.
  std::string_view MethodName() const;
  // nullopt for a method outside the nine the framework serves.
  std::optional<http::Method> Method() const;
  // The path as sent (case, percent-encoding and trailing slash kept), without the query; for
  // an absolute-form target ("http://host/a?b") only its path ("/a").
  std::string_view Path() const;
  // The raw query string after '?', empty when there is none.
  std::string_view RawQuery() const;
  // The request target exactly as sent.
  std::string_view Target() const;
  // The client's address as text: the TCP peer's, unless that peer is one of the settings'
  // trusted proxies, whose forwarding headers then name the client (see client_address.h).
  std::string_view ClientAddress() const;
  // The TCP peer's address as text, whatever it forwards.
  std::string_view PeerAddress() const;
  // Whether the client's own connection was encrypted. The engine speaks plain HTTP only, so this
  // is true only when a trusted proxy says so with X-Forwarded-Proto "https".
  bool OverTls() const;

  // The first value of a request header (name without case), empty when absent.
  std::string_view Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
  const std::string& Body() const;

  // A route parameter as sent, empty when the route has no such parameter.
  std::string_view Param(std::string_view name) const;
  // A route parameter read as a decimal integer; nullopt when absent or not one.
  std::optional<std::int64_t> ParamInt(std::string_view name) const;
  const Params& AllParams() const;

  // Decoded query values. Each lookup reads the raw query once and keeps no list of its pairs.
  std::optional<std::string> Query(std::string_view name) const;
  std::vector<std::string> QueryAll(std::string_view name) const;

  // The value of a request cookie (first occurrence), nullopt when absent. Only the first
  // kMaxCookies cookies of the request, over all its Cookie headers, are read.
  std::optional<std::string_view> Cookie(std::string_view name) const;

  // The submitted form: URL-encoded or multipart/form-data bodies. Any other content type
  // (none included) is the framework error 422; a malformed multipart body or Content-Type is
  // 400; more than kMaxFormFields fields is 413. The body is parsed once and the form (or the
  // refusal) kept.
  errors::Result<const FormData*> Form();

  // --- Request-local values ---
  void SetLocal(std::string key, std::any value);
  const std::any* Local(std::string_view key) const;
  template <class T>
  const T* LocalAs(std::string_view key) const {
    const std::any* value = Local(key);
    return value == nullptr ? nullptr : std::any_cast<T>(value);
  }

  // --- The response ---
  void SetStatus(int status);
  int Status() const;
  // Header values are set as given, except that CR, LF and NUL are dropped so that no value can
  // split the response.
  void SetHeader(std::string_view name, std::string_view value);
  // The same for a field fixed when the program is compiled: checked then, not here.
  void SetHeader(const FixedField& field);
  void AddHeader(std::string_view name, std::string_view value);
  void RemoveHeader(std::string_view name);
  std::string_view ResponseHeader(std::string_view name) const;
  // Adds a field name to the Vary header unless it is already listed.
  void AddVary(std::string_view field);
  errors::Status SetCookie(const http::Cookie& cookie);

  void SetBody(std::string body, std::string_view content_type);
  // The body is bytes the caller keeps and never changes (a page kept in memory): the response
  // shares them instead of copying, and they go out as they are. A null body is an empty one. A
  // later SetBody replaces it. A file (a BodyFile's descriptor) holding the same bytes, open for
  // as long as the body lives, is what the engine then sends the body from.
  void SetSharedBody(std::shared_ptr<const std::string> body, std::string_view content_type,
                     int file = -1);
  void SendText(std::string body);  // text/plain; charset=utf-8
  // The body as it stands, shared or not.
  const std::string& ResponseBody() const;
  // Clears status (back to 200), headers and body.
  void ResetResponse();

  // Renders a template (inside `layout` unless it is empty) through the application's views.
  // On success the body is the page and the content type "text/html; charset=utf-8"; the
  // status is left alone. On failure nothing changes and the error is returned.
  errors::Status Render(std::string_view name, const tmpl::ViewData& data,
                        std::string_view layout = {});

  // Sets Location and the status (302 unless told otherwise); the response is complete.
  errors::Status Redirect(std::string_view location, int status = 302);

  // --- Blocking work ---
  // Runs `work` on the worker pool and resumes the awaiting coroutine on the connection's loop
  // with its result; the loop serves other connections meanwhile. An exception of `work` is
  // thrown here, on the loop. The context is not used by anything else while the work runs, so
  // the work may use it.
  template <class Work>
  boost::asio::awaitable<std::invoke_result_t<Work&>> Blocking(Work work) {
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
      co_await RunBlocking(&Call<Work>, &work);
    } else {
      std::optional<Result> result;
      auto keep = [&] { result.emplace(work()); };
      co_await RunBlocking(&Call<decltype(keep)>, &keep);
      co_return std::move(*result);
    }
  }

  Exchange& Internal() { return exchange_; }

 private:
  template <class Work>
  static void Call(void* work) {
    (*static_cast<Work*>(work))();
  }
  boost::asio::awaitable<void> RunBlocking(void (*call)(void*), void* work);

  struct Lazy;
  Lazy& Parsed() const;
  Exchange& exchange_;
  mutable std::unique_ptr<Lazy> lazy_;
};

}  // namespace http
