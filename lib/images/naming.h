#pragma once

#include <string>
#include <string_view>

#include "images/format.h"
#include "images/images.h"

namespace images {

// The widths made below the full one, narrowest first.
inline constexpr int kVariantWidths[] = {480, 720, 960, 1600};
inline constexpr std::size_t kHashDigits = 32;

// The first 32 lower-case hex digits of the SHA-256 of the bytes.
std::string ContentHash(std::string_view bytes);

// Every name of a picture of content hash `hash`, of `width`×`height` after orientation, stored
// as `format`: the original and its variants with their sizes (heights follow the ratio, rounded).
Stored Plan(std::string_view hash, int width, int height, Format format);

}  // namespace images
