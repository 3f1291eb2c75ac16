#pragma once

#include "errors/errors.h"
#include "images/format.h"
#include "images/vips_handle.h"

namespace images {

// The picture resized to exactly width×height, in memory, so that the encoders of both formats
// read it without resampling twice and a narrower variant can be made from it.
errors::Result<ImagePtr> Resize(VipsImage* picture, int width, int height);

// The picture saved as `format`, with no metadata.
errors::Result<Encoded> Encode(VipsImage* picture, Format format);

}  // namespace images
