#pragma once

#include <vips/vips.h>

#include <cstddef>
#include <memory>
#include <string_view>

#include "errors/errors.h"

namespace images {

struct ObjectUnref {
  void operator()(VipsImage* image) const { g_object_unref(image); }
};
// An image owned by this scope: libvips images are reference-counted GObjects.
using ImagePtr = std::unique_ptr<VipsImage, ObjectUnref>;

// Bytes an encoder allocated, with the function that frees them (g_free for libvips' savers).
struct Encoded {
  std::unique_ptr<void, void (*)(void*)> data{nullptr, [](void*) {}};
  std::size_t size = 0;
  std::string_view View() const { return {static_cast<const char*>(data.get()), size}; }
};

// Starts libvips once for the process (any thread may be first): a bounded number of worker
// threads, no operation cache (an upload is never decoded twice, and the cache would only hold
// memory), and every loader blocked except the five accepted formats', so that no path can hand
// an SVG, a PDF or anything ImageMagick reads to a decoder.
errors::Status EnsureVips();

}  // namespace images
