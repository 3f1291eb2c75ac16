#pragma once

#include <string_view>

#include "errors/errors.h"
#include "images/format.h"
#include "images/images.h"
#include "images/vips_handle.h"

namespace images {

// Decodes the whole picture once into memory, refusing it before any pixel is decoded when its
// header declares more pixels than the limits allow. The result is 8-bit sRGB (with its alpha
// band when it has one), turned as its orientation says, and carries no metadata at all. A GIF
// gives its first frame. `bytes` must outlive the call only.
errors::Result<ImagePtr> DecodeOnce(std::string_view bytes, Format format, const Limits& limits);

}  // namespace images
