#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "http/url_encoding.h"

// "multipart/form-data" bodies: the text fields become name/value pairs in the order sent, the
// parts that carry a file name are kept apart as files.
namespace http {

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

// Parses a whole body with the given boundary. A body without its closing delimiter, a part
// without a blank line after its headers, or a part without a form-data disposition is an error.
errors::Result<FormData> ParseMultipart(std::string_view body, std::string_view boundary);

}  // namespace http
