/*
 * Gathers Transfer-Encoding and Content-Length items across repeated header fields, in order, then
 * judges them together and returns the first problem found as text.
 */
#include "http/framing.h"

#include <string_view>
#include <vector>

#include "http/text.h"

namespace http {
namespace {

std::vector<std::string_view> ListItems(std::string_view value) {
  std::vector<std::string_view> items;
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    const std::string_view item = text::TrimBlanks(value.substr(0, comma));
    // Empty items are dropped, so "gzip,,chunked" gives two.
    if (!item.empty()) items.push_back(item);
    value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
  }
  return items;
}

}  // namespace

std::optional<std::string> FramingProblem(
    const boost::beast::http::request_header<Fields>& header) {
  namespace bh = boost::beast::http;
  std::vector<std::string_view> codings;
  bool has_transfer_encoding = false;
  std::optional<std::string_view> content_length;
  for (const auto& field : header) {
    const std::string_view value(field.value().data(), field.value().size());
    if (field.name() == bh::field::transfer_encoding) {
      has_transfer_encoding = true;
      for (std::string_view item : ListItems(value)) codings.push_back(item);
    } else if (field.name() == bh::field::content_length) {
      for (std::string_view item : ListItems(value)) {
        // Items compare as text: "5, 5" passes, while "5, 6" and "5, 05" conflict. This check runs
        // even without a Transfer-Encoding.
        if (content_length && *content_length != item) {
          return std::string("conflicting Content-Length values");
        }
        content_length = item;
      }
    }
  }
  if (!has_transfer_encoding) return std::nullopt;
  if (header.version() < 11) return std::string("Transfer-Encoding on an HTTP/1.0 request");
  if (content_length) return std::string("both Content-Length and Transfer-Encoding");
  // A field holding only commas or blanks leaves `codings` empty; the separate flag ensures it
  // still reaches this refusal.
  if (codings.empty() || !text::EqualsNoCase(codings.back(), "chunked")) {
    return std::string("Transfer-Encoding does not end in chunked");
  }
  // Stops before the last item, already known to be chunked: "gzip, chunked" passes, "chunked,
  // chunked" does not.
  for (std::size_t i = 0; i + 1 < codings.size(); ++i) {
    if (text::EqualsNoCase(codings[i], "chunked")) {
      return std::string("Transfer-Encoding names chunked more than once");
    }
  }
  return std::nullopt;
}

}  // namespace http
