#include "images/encode.h"

#include "images/images.h"
#include "images/webp_encoder.h"

namespace images {
namespace {

// Qualities where artefacts are hard to see on a photograph and the files stay small.
constexpr int kJpegQuality = 82;
// Optimised Huffman tables make a JPEG a few per cent smaller, but libjpeg then holds every
// coefficient of the picture between its two passes (some 70 MB at 24 megapixels): only pictures
// up to this many pixels get them.
constexpr long kOptimisedJpegPixels = 4'000'000;

int Save(VipsImage* image, Format format, void** data, std::size_t* size) {
  switch (format) {
    case Format::kJpeg:
      return vips_jpegsave_buffer(
          image, data, size, "Q", kJpegQuality, "optimize_coding",
          static_cast<long>(image->Xsize) * image->Ysize <= kOptimisedJpegPixels, "strip", TRUE,
          nullptr);
    case Format::kPng:
      return vips_pngsave_buffer(image, data, size, "strip", TRUE, nullptr);
    case Format::kWebp:
      break;  // EncodeWebp
    case Format::kGif:
      return vips_gifsave_buffer(image, data, size, "strip", TRUE, nullptr);
    case Format::kAvif:
      break;  // an AVIF upload is kept as WebP (store.cpp)
  }
  return -1;
}

errors::Error EncodeFailed() {
  return errors::Error(Errc::kUndecodable, "Изображение не удалось перекодировать");
}

}  // namespace

errors::Result<ImagePtr> Resize(VipsImage* picture, int width, int height) {
  VipsImage* out = nullptr;
  // thumbnail_image premultiplies an alpha band before resampling, so transparent edges keep
  // their colour; "force" gives exactly the size the names promise.
  if (vips_thumbnail_image(picture, &out, width, "height", height, "size", VIPS_SIZE_FORCE,
                           nullptr) != 0) {
    if (out != nullptr) g_object_unref(out);
    vips_error_clear();
    return errors::Fail(EncodeFailed());
  }
  ImagePtr resized(out);
  ImagePtr pixels(vips_image_copy_memory(resized.get()));
  if (!pixels) {
    vips_error_clear();
    return errors::Fail(EncodeFailed());
  }
  return pixels;
}

errors::Result<Encoded> Encode(VipsImage* picture, Format format) {
  if (format == Format::kWebp) return EncodeWebp(picture);
  void* data = nullptr;
  std::size_t size = 0;
  if (Save(picture, format, &data, &size) != 0) {
    g_free(data);
    vips_error_clear();
    return errors::Fail(EncodeFailed());
  }
  return Encoded{{data, g_free}, size};
}

}  // namespace images
