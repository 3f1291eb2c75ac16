#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// The names of the media directory. Every stored file is named after the first 32 hex digits of
// the SHA-256 of the uploaded bytes: "H-WxH.ext" for the original and "H-w.ext" for a variant of
// width w, with ext one of jpg, png, webp, gif, avif. Nothing else is ever served from the
// directory or removed from it, so a temporary file being written, a stray file an operator put
// there, or a name that a client spelled with "..", slashes or escapes names nothing.
namespace media {

// Whether `name` is spelled as a stored file: lower-case hex digits, a width (and for an original
// a height) in decimal without leading zeros, and one of the five extensions.
bool IsStoredName(std::string_view name);

// Whether `name` is a stored original ("H-WxH.ext").
bool IsOriginalName(std::string_view name);

// The hash part of a stored name; nullopt for any other name.
std::optional<std::string_view> HashOf(std::string_view name);

// The media directory from the MEDIA_DIR setting: the setting itself, or "media" (relative to the
// working directory) when it is empty.
std::filesystem::path DirectoryOf(std::string_view setting);

}  // namespace media
