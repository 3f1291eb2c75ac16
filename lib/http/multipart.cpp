#include "http/multipart.h"

#include "errors/propagate.h"
#include "http/error.h"
#include "http/media_type.h"
#include "http/text.h"

namespace http {
namespace {

std::unexpected<errors::Error> Malformed(std::string text) {
  return errors::Fail(FrameworkError(400, "multipart: " + std::move(text)));
}

struct PartHeaders {
  std::string disposition;
  std::string content_type;
};

PartHeaders ReadPartHeaders(std::string_view block) {
  PartHeaders headers;
  while (!block.empty()) {
    const std::size_t end = block.find("\r\n");
    const std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = text::TrimBlanks(line.substr(0, colon));
    const std::string_view value = text::TrimBlanks(line.substr(colon + 1));
    if (text::EqualsNoCase(name, "content-disposition")) headers.disposition = value;
    if (text::EqualsNoCase(name, "content-type")) headers.content_type = value;
  }
  return headers;
}

// Where one part's header block ends and its content starts, looking at no more than
// kMaxPartHeaderBytes past `pos`.
struct HeaderSpan {
  std::string_view block;
  std::size_t content_start = 0;
};

errors::Result<HeaderSpan> FindHeaders(std::string_view body, std::size_t pos) {
  const std::string_view rest = body.substr(pos);
  if (rest.starts_with("\r\n")) return HeaderSpan{{}, pos + 2};  // a part without headers
  // The blank line may start at the cap's last byte: the window holds its four bytes too.
  const std::string_view window = rest.substr(0, kMaxPartHeaderBytes + 4);
  const std::size_t end = window.find("\r\n\r\n");
  if (end != std::string_view::npos) return HeaderSpan{rest.substr(0, end), pos + end + 4};
  if (window.size() < rest.size()) {
    return Malformed("part headers over " + std::to_string(kMaxPartHeaderBytes) + " bytes");
  }
  return Malformed("unterminated headers");
}

}  // namespace

errors::Result<FormData> ParseMultipart(std::string_view body, std::string_view boundary) {
  // A boundary comes from a header value and so never holds a line break; refusing one that does
  // keeps the delimiter search below linear (a partial match of "\r\n--boundary" can never
  // overlap the next candidate).
  if (boundary.empty() || boundary.size() > 200 ||
      boundary.find_first_of("\r\n") != std::string_view::npos) {
    return Malformed("bad boundary");
  }
  const std::string delimiter = "\r\n--" + std::string(boundary);
  const std::string_view opening = std::string_view(delimiter).substr(2);

  // The first delimiter may open the body or follow a preamble line.
  std::size_t pos = 0;
  if (body.starts_with(opening)) {
    pos = opening.size();
  } else {
    const std::size_t start = body.find(delimiter);
    if (start == std::string_view::npos) return Malformed("no opening delimiter");
    pos = start + delimiter.size();
  }

  // From here on every step starts where the previous one stopped.
  FormData form;
  for (;;) {
    if (body.substr(pos).starts_with("--")) return form;  // closing delimiter
    // Transport padding after a delimiter is allowed before its line break.
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    if (!body.substr(pos).starts_with("\r\n")) return Malformed("malformed delimiter line");
    pos += 2;

    ASSIGN_OR_RETURN(auto headers_span, FindHeaders(body, pos));
    const std::size_t content_start = headers_span.content_start;
    const std::size_t content_end = body.find(delimiter, content_start);
    if (content_end == std::string_view::npos) return Malformed("unterminated part");

    const PartHeaders headers = ReadPartHeaders(headers_span.block);
    auto disposition = ParseMediaType(headers.disposition);
    if (!disposition) return Malformed("part disposition: " + disposition.error().Text());
    if (disposition->type != "form-data") return Malformed("part is not form-data");
    if (const auto name = disposition->Param("name")) {
      if (form.values.size() + form.files.size() == kMaxFormFields) {
        return errors::Fail(FrameworkError(
            413, "form with more than " + std::to_string(kMaxFormFields) + " fields"));
      }
      std::string content(body.substr(content_start, content_end - content_start));
      if (const auto filename = disposition->Param("filename")) {
        form.files.push_back(FormFile{std::string(*name), std::string(*filename),
                                      headers.content_type, std::move(content)});
      } else {
        form.values.emplace_back(std::string(*name), std::move(content));
      }
    }
    pos = content_end + delimiter.size();
  }
}

}  // namespace http
