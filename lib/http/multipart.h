#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "http/url_encoding.h"

// "multipart/form-data" bodies: the text fields become name/value pairs in the order sent, the
// parts that carry a file name are kept apart as files.
namespace http {

// The most bytes of one part's header lines, before the blank line that ends them. A browser
// writes a disposition with a name and a file name and perhaps a content type: a few hundred
// bytes. This is the budget the request's own header block has.
inline constexpr std::size_t kMaxPartHeaderBytes = 4096;

struct FormFile {
  std::string field;
  std::string filename;
  std::string content_type;
  std::string data;
};

struct FormData {
  Values values;
  std::vector<FormFile> files;
};

// Parses a whole body with the given boundary, in one forward pass (time linear in the body).
// A body without its closing delimiter, a part without a blank line after its headers, a part
// without a form-data disposition, a disposition with more parameters than a media type may
// have, or part headers over kMaxPartHeaderBytes are errors (the framework error 400); more than
// kMaxFormFields named parts is the framework error 413. Nothing is kept from a refused body.
errors::Result<FormData> ParseMultipart(std::string_view body, std::string_view boundary);

}  // namespace http
