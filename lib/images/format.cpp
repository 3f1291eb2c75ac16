/*
 * Recognises a picture format by its leading bytes and translates formats to extensions and media
 * types. Sniff compares fixed signatures first and parses the AVIF box last, while both directions
 * of name lookup read the one kFormats table and so agree.
 */
#include "images/format.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace images {
namespace {

// substr shortens itself at the end of the input, so bytes shorter than the prefix simply compare
// unequal.
bool StartsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.substr(0, prefix.size()) == prefix;
}

// The caller must have checked that four bytes exist at `at`. The unsigned cast keeps bytes from
// 0x80 up from being sign-extended.
std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// An ISO base media file whose "ftyp" box names the AVIF brand, as its major brand or among its
// compatible brands. HEIC photos share the container but not the brand: they are refused.
bool IsAvif(std::string_view bytes) {
  if (bytes.size() < 16 || bytes.substr(4, 4) != "ftyp") return false;
  std::size_t box_size = BigEndian32(bytes, 0);
  // The box must lie wholly within the bytes given. A size of 24 leaves two compatible brands, at
  // 16 and 20.
  if (box_size < 16 || box_size > bytes.size() || box_size % 4 != 0) return false;
  auto is_avif_brand = [](std::string_view brand) { return brand == "avif" || brand == "avis"; };
  if (is_avif_brand(bytes.substr(8, 4))) return true;
  // Bytes 12..15 are the minor version; compatible brands follow, four bytes each.
  for (std::size_t at = 16; at + 4 <= box_size; at += 4) {
    if (is_avif_brand(bytes.substr(at, 4))) return true;
  }
  return false;
}

struct FormatName {
  Format format;
  std::string_view extension;
  std::string_view media_type;
};
constexpr std::array kFormats = {
    FormatName{Format::kJpeg, "jpg", "image/jpeg"},  FormatName{Format::kPng, "png", "image/png"},
    FormatName{Format::kWebp, "webp", "image/webp"}, FormatName{Format::kGif, "gif", "image/gif"},
    FormatName{Format::kAvif, "avif", "image/avif"},
};

// Every Format needs a row in kFormats, because the result of the search is dereferenced directly.
const FormatName& NamesOf(Format format) {
  return *std::ranges::find(kFormats, format, &FormatName::format);
}

}  // namespace

std::optional<Format> Sniff(std::string_view bytes) {
  if (StartsWith(bytes, "\xFF\xD8\xFF")) return Format::kJpeg;
  if (StartsWith(bytes, "\x89PNG\r\n\x1A\n")) return Format::kPng;
  // Other kinds of file are RIFF too, so the type at byte 8 decides; bytes 4 to 7 hold a size.
  if (bytes.size() >= 12 && StartsWith(bytes, "RIFF") && bytes.substr(8, 4) == "WEBP") {
    return Format::kWebp;
  }
  if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a")) return Format::kGif;
  if (IsAvif(bytes)) return Format::kAvif;
  return std::nullopt;
}

bool LooksLikeSvg(std::string_view bytes) {
  std::string_view head = bytes.substr(0, 4096);
  std::size_t first = head.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos) head.remove_prefix(first);
  if (StartsWith(head, "\xEF\xBB\xBF")) head.remove_prefix(3);
  // The search through the whole head finds an <svg tag that follows a comment or other markup.
  return StartsWith(head, "<?xml") || StartsWith(head, "<svg") ||
         StartsWith(head, "<!DOCTYPE svg") || head.find("<svg") != std::string_view::npos;
}

std::string_view Extension(Format format) { return NamesOf(format).extension; }
std::string_view MediaType(Format format) { return NamesOf(format).media_type; }

std::optional<Format> FormatOfExtension(std::string_view ext) {
  auto it = std::ranges::find(kFormats, ext, &FormatName::extension);
  if (it == kFormats.end()) return std::nullopt;
  return it->format;
}

}  // namespace images
