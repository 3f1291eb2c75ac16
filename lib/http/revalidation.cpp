/*
 * Adds the tag and cache policy to a finished answer, then reduces it to a 304 if the client
 * already holds the same bytes. It must run after the status and body are set, because it reads
 * the one and clears the other.
 */
#include "http/revalidation.h"

#include <string>

#include "http/etag.h"
#include "http/exchange.h"

namespace http {
namespace {

// Whether any If-None-Match field of the request matches: several fields are one list.
bool RequestMatches(const Exchange& exchange, std::string_view etag) {
  const auto fields = exchange.request.equal_range(boost::beast::http::field::if_none_match);
  if (fields.first == fields.second) return false;
  // The usual single field is compared in place, without building a joined copy.
  if (std::next(fields.first) == fields.second) {
    const auto value = fields.first->value();
    return IfNoneMatchMatches({value.data(), value.size()}, etag);
  }
  std::string joined;
  for (auto field = fields.first; field != fields.second; ++field) {
    if (!joined.empty()) joined += ", ";
    joined.append(field->value().data(), field->value().size());
  }
  return IfNoneMatchMatches(joined, etag);
}

}  // namespace

void AnswerRevalidated(Context& context, std::string_view etag) {
  context.SetHeader("ETag", etag);
  context.SetHeader(kRevalidateEveryTimeField);
  const std::optional<Method> method = context.Method();
  // An unrecognized method is an empty optional, which equals neither value and so returns here
  // too.
  if (method != Method::kGet && method != Method::kHead) return;
  if (context.Status() != 200 || !RequestMatches(context.Internal(), etag)) return;
  context.SetStatus(304);
  context.RemoveHeader("Content-Type");
  context.Internal().response.body().clear();
}

}  // namespace http
