#include "http/multipart.h"

#include "http/media_type.h"
#include "http/text.h"

namespace http {
namespace {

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

}  // namespace

errors::Result<FormData> ParseMultipart(std::string_view body, std::string_view boundary) {
  if (boundary.empty() || boundary.size() > 200) return errors::Fail("multipart: bad boundary");
  const std::string opening = "--" + std::string(boundary);
  const std::string delimiter = "\r\n" + opening;

  std::size_t start = body.find(opening);
  // The first delimiter may open the body or follow a preamble line.
  if (start != 0) {
    start = body.find(delimiter);
    if (start == std::string_view::npos) return errors::Fail("multipart: no opening delimiter");
    start += 2;
  }
  std::size_t pos = start + opening.size();

  FormData form;
  for (;;) {
    const std::string_view after = body.substr(pos);
    if (after.starts_with("--")) return form;  // closing delimiter
    // Transport padding after a delimiter is allowed before its line break.
    std::size_t line_end = after.find("\r\n");
    if (line_end == std::string_view::npos ||
        !text::TrimBlanks(after.substr(0, line_end)).empty()) {
      return errors::Fail("multipart: malformed delimiter line");
    }
    pos += line_end + 2;
    const std::size_t headers_end = body.find("\r\n\r\n", pos);
    std::string_view header_block;
    std::size_t content_start = 0;
    if (body.substr(pos).starts_with("\r\n")) {  // a part without headers
      content_start = pos + 2;
    } else {
      if (headers_end == std::string_view::npos)
        return errors::Fail("multipart: unterminated headers");
      header_block = body.substr(pos, headers_end - pos);
      content_start = headers_end + 4;
    }
    const std::size_t content_end = body.find(delimiter, content_start);
    if (content_end == std::string_view::npos) return errors::Fail("multipart: unterminated part");

    const PartHeaders headers = ReadPartHeaders(header_block);
    const MediaType disposition = ParseMediaType(headers.disposition);
    if (disposition.type != "form-data") return errors::Fail("multipart: part is not form-data");
    const auto name = disposition.Param("name");
    std::string content(body.substr(content_start, content_end - content_start));
    if (name) {
      if (const auto filename = disposition.Param("filename")) {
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
