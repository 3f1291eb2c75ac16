#pragma once

#include "errors/errors.h"
#include "images/format.h"
#include "images/vips_handle.h"

namespace images {

// The picture resized to exactly width×height (itself when that is its size) and saved as
// `format` with no metadata.
errors::Result<Encoded> Encode(VipsImage* picture, int width, int height, Format format);

}  // namespace images
