#pragma once

#include <string>
#include <string_view>

// The coded forms of a static file kept in memory. Text (style sheets, scripts, markup, data) is
// coded once, as the file enters the cache, and each answer picks one of the forms; pictures,
// fonts and archives are compressed already and stay as they are.
namespace http {

struct FileCodings {
  // Empty when that coding is not offered: the type is not text, the file is too small to be
  // worth it, or the coding would not make it smaller.
  std::string gzip;
  std::string brotli;

  // Whether the answer depends on the client's Accept-Encoding.
  bool Varies() const { return !gzip.empty() || !brotli.empty(); }
};

// Whether files of this content type ("text/css; charset=utf-8") are worth coding.
bool IsCompressibleType(std::string_view content_type);

// The coded forms of a file's content. A coding that fails is left out, and the file is still
// served in the others.
FileCodings CodeFile(std::string_view content_type, std::string_view content);

}  // namespace http
