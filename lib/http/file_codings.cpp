/*
 * Decides from size and media type whether a file is worth compressing, then makes its gzip and
 * Brotli forms independently, so a coding that fails or saves nothing leaves only its own string
 * empty.
 */
#include "http/file_codings.h"

#include <array>
#include <utility>

#include "compress/compress.h"
#include "http/text.h"

namespace http {
namespace {

constexpr std::array<std::string_view, 4> kTextApplications = {
    "application/json", "application/javascript", "application/xml", "image/svg+xml"};

// The coded content when it is smaller than the content; empty otherwise.
std::string Coded(compress::Coding coding, std::string_view content) {
  auto coded = compress::Compress(coding, content);
  // Equal size counts as no gain: 500 bytes coded to 500 are dropped.
  if (!coded || coded->size() >= content.size()) return {};
  return std::move(*coded);
}

}  // namespace

bool IsCompressibleType(std::string_view content_type) {
  const std::string_view media_type =
      text::TrimBlanks(content_type.substr(0, content_type.find(';')));
  // The length check keeps a bare "text/" with no subtype from counting as text.
  if (media_type.size() > 5 && text::StartsWithNoCase(media_type, "text/")) return true;
  for (const std::string_view type : kTextApplications) {
    if (text::EqualsNoCase(media_type, type)) return true;
  }
  return false;
}

FileCodings CodeFile(std::string_view content_type, std::string_view content) {
  if (content.size() < compress::kMinimumBytes || !IsCompressibleType(content_type)) return {};
  return FileCodings{.gzip = Coded(compress::Coding::kGzip, content),
                     .brotli = Coded(compress::Coding::kBrotli, content)};
}

}  // namespace http
