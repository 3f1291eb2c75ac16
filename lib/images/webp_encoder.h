#pragma once

#include <vips/vips.h>

#include "errors/errors.h"
#include "images/vips_handle.h"

namespace images {

// Lossy WebP of an 8-bit sRGB picture (3 bands, or 4 with alpha) held in memory, written by
// libwebp directly: the picture goes straight to YUV, about 1.5 bytes a pixel beside the decoded
// pixels (libvips' saver makes an ARGB copy of 4 bytes a pixel first, and adds an EXIF chunk of
// its own even when told to strip), and nothing but the pixels is written.
errors::Result<Encoded> EncodeWebp(VipsImage* picture);

}  // namespace images
