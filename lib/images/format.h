#pragma once

#include <optional>
#include <string_view>

namespace images {

// The picture formats accepted, told apart by their first bytes only.
enum class Format { kJpeg, kPng, kWebp, kGif, kAvif };

// The format the bytes start like, or nothing. SVG, HEIC, PDF, TIFF and everything else gives
// nothing: those never reach a decoder.
std::optional<Format> Sniff(std::string_view bytes);
// Whether the bytes look like SVG (or other XML), to give the author a precise reason.
bool LooksLikeSvg(std::string_view bytes);

std::string_view Extension(Format format);  // "jpg", "png", ...
std::string_view MediaType(Format format);  // "image/jpeg", ...
std::optional<Format> FormatOfExtension(std::string_view ext);

}  // namespace images
