#include "internal/server/media_address.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace server {
namespace {

// The media type of a stored file, read from its extension: the library names files by the
// decoded content, so the extension is the content's type.
std::string_view TypeOfName(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kTypes = {{
      {".jpg", "image/jpeg"},
      {".png", "image/png"},
      {".webp", "image/webp"},
      {".gif", "image/gif"},
      {".avif", "image/avif"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (name.ends_with(extension)) return type;
  }
  return {};
}

struct Candidate {
  std::string name;
  int width = 0;
};

// Every file of the picture in type, the original among them, narrowest first and one per
// width (a WebP original and its full-width WebP variant are the same picture).
std::vector<Candidate> FilesOfType(const images::Stored& stored, std::string_view type) {
  std::vector<Candidate> files;
  if (TypeOfName(stored.original) == type) files.push_back({stored.original, stored.width});
  for (const images::Variant& variant : stored.variants) {
    if (variant.type == type) files.push_back({variant.name, variant.width});
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const Candidate& a, const Candidate& b) { return a.width < b.width; });
  auto same_width = [](const Candidate& a, const Candidate& b) { return a.width == b.width; };
  files.erase(std::unique(files.begin(), files.end(), same_width), files.end());
  return files;
}

}  // namespace

std::optional<images::Stored> DescribeMediaAddress(std::string_view address) {
  if (!address.starts_with(kMediaPath)) return std::nullopt;
  std::string_view name = address.substr(kMediaPath.size());
  std::optional<images::Stored> stored = images::Describe(name);
  // Describe reads the name of an original; a variant's name or one with anything around it is
  // no uploaded original the page could offer widths of.
  if (!stored || stored->original != name) return std::nullopt;
  return stored;
}

std::string MediaSrcset(std::string_view address, std::string_view type) {
  std::optional<images::Stored> stored = DescribeMediaAddress(address);
  if (!stored) return {};
  std::string_view wanted = type.empty() ? TypeOfName(stored->original) : type;
  std::string srcset;
  for (const Candidate& file : FilesOfType(*stored, wanted)) {
    if (!srcset.empty()) srcset += ", ";
    srcset += kMediaPath;
    srcset += file.name;
    srcset += ' ';
    srcset += std::to_string(file.width);
    srcset += 'w';
  }
  return srcset;
}

std::int64_t MediaWidth(std::string_view address) {
  std::optional<images::Stored> stored = DescribeMediaAddress(address);
  return stored ? stored->width : 0;
}

std::int64_t MediaHeight(std::string_view address) {
  std::optional<images::Stored> stored = DescribeMediaAddress(address);
  return stored ? stored->height : 0;
}

std::string MediaLargest(std::string_view address) {
  std::optional<images::Stored> stored = DescribeMediaAddress(address);
  if (!stored) return std::string(address);
  std::vector<Candidate> webp = FilesOfType(*stored, "image/webp");
  if (webp.empty()) return std::string(address);
  return std::string(kMediaPath) + webp.back().name;
}

std::optional<std::string> MediaPictureMarkup(std::string_view address, std::string_view alt,
                                              std::string_view title) {
  std::optional<images::Stored> stored = DescribeMediaAddress(address);
  if (!stored) return std::nullopt;
  // The names of uploaded pictures hold nothing that needs escaping in an attribute.
  std::string img = "<img src=\"" + std::string(address) + "\" width=\"" +
                    std::to_string(stored->width) + "\" height=\"" +
                    std::to_string(stored->height) + "\" alt=\"" + std::string(alt) + "\"";
  if (!title.empty()) img += " title=\"" + std::string(title) + "\"";
  img += " loading=\"lazy\" decoding=\"async\">";
  const std::string webp = MediaSrcset(address, "image/webp");
  if (webp.empty()) return img;
  return "<picture><source type=\"image/webp\" srcset=\"" + webp + "\" sizes=\"" +
         std::string(kTextColumnSizes) + "\">" + img + "</picture>";
}

}  // namespace server
