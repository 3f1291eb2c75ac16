#pragma once

#include <string>
#include <string_view>

#include "images/format.h"
#include "images/images.h"

namespace images {

// The WebP widths made below the full one, narrowest first. The steps are about 15 %: a browser
// takes the narrowest width that covers the picture's place (or one a little narrower), so a
// page never downloads much more than it shows, which matters for photographs, whose bytes grow
// with every pixel. Some widths are the places themselves (web/css/style.css): 360 a card of the
// three-column grid, 652 a card or the cover on a 412-pixel phone at 1.75 device pixels per
// pixel, 760 the cover and the article's column on a wide screen (736 or 753 pixels).
inline constexpr int kWebpWidths[] = {360, 480, 560, 652, 760, 860, 1000, 1160, 1340, 1600};
// The widths made in the original's own format, for the few browsers without WebP: coarse steps
// keep the files of an upload few. These are the widths every upload has had from the start.
inline constexpr int kFallbackWidths[] = {480, 720, 960, 1600};
inline constexpr std::size_t kHashDigits = 32;

// The first 32 lower-case hex digits of the SHA-256 of the bytes.
std::string ContentHash(std::string_view bytes);

// Every name of a picture of content hash `hash`, of `width`×`height` after orientation, stored
// as `format`: the original and its variants with their sizes (heights follow the ratio, rounded).
Stored Plan(std::string_view hash, int width, int height, Format format);

}  // namespace images
