#include "images/encode.h"

#include <webp/mux.h>

#include <cstdint>

#include "images/images.h"

namespace images {
namespace {

// Qualities where artefacts are hard to see on a photograph and the files stay small.
constexpr int kJpegQuality = 82;
constexpr int kWebpQuality = 80;
constexpr int kAvifQuality = 55;
// AV1 is slow to encode: a low effort keeps an upload of a large AVIF within seconds.
constexpr int kAvifEffort = 2;

int Save(VipsImage* image, Format format, void** data, std::size_t* size) {
  switch (format) {
    case Format::kJpeg:
      return vips_jpegsave_buffer(image, data, size, "Q", kJpegQuality, "optimize_coding", TRUE,
                                  "strip", TRUE, nullptr);
    case Format::kPng:
      return vips_pngsave_buffer(image, data, size, "strip", TRUE, nullptr);
    case Format::kWebp:
      return vips_webpsave_buffer(image, data, size, "Q", kWebpQuality, "strip", TRUE, nullptr);
    case Format::kGif:
      return vips_gifsave_buffer(image, data, size, "strip", TRUE, nullptr);
    case Format::kAvif:
      return vips_heifsave_buffer(image, data, size, "compression",
                                  VIPS_FOREIGN_HEIF_COMPRESSION_AV1, "Q", kAvifQuality, "effort",
                                  kAvifEffort, "strip", TRUE, nullptr);
  }
  return -1;
}

errors::Error EncodeFailed() {
  return errors::Error(Errc::kUndecodable, "Изображение не удалось перекодировать");
}

// libvips 8.14's WebP saver writes an EXIF chunk of its own (resolution, orientation) even when
// told to strip: the container is rewritten without EXIF, XMP and ICC chunks.
errors::Result<Encoded> WithoutWebpMetadata(const Encoded& encoded) {
  WebPData input{static_cast<const std::uint8_t*>(encoded.data.get()), encoded.size};
  std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxCreate(&input, 0), WebPMuxDelete);
  if (!mux) return errors::Fail(EncodeFailed());
  for (const char* chunk : {"EXIF", "XMP ", "ICCP"}) WebPMuxDeleteChunk(mux.get(), chunk);
  WebPData output;
  WebPDataInit(&output);
  if (WebPMuxAssemble(mux.get(), &output) != WEBP_MUX_OK) {
    WebPDataClear(&output);
    return errors::Fail(EncodeFailed());
  }
  return Encoded{{const_cast<std::uint8_t*>(output.bytes), WebPFree}, output.size};
}

}  // namespace

errors::Result<Encoded> Encode(VipsImage* picture, int width, int height, Format format) {
  ImagePtr resized;
  VipsImage* source = picture;
  if (width != picture->Xsize || height != picture->Ysize) {
    VipsImage* out = nullptr;
    // thumbnail_image premultiplies an alpha band before resampling, so transparent edges keep
    // their colour; "force" gives exactly the size the names promise.
    if (vips_thumbnail_image(picture, &out, width, "height", height, "size", VIPS_SIZE_FORCE,
                             nullptr) != 0) {
      if (out != nullptr) g_object_unref(out);
      vips_error_clear();
      return errors::Fail(EncodeFailed());
    }
    resized.reset(out);
    source = out;
  }
  void* data = nullptr;
  std::size_t size = 0;
  if (Save(source, format, &data, &size) != 0) {
    g_free(data);
    vips_error_clear();
    return errors::Fail(EncodeFailed());
  }
  Encoded encoded{{data, g_free}, size};
  if (format == Format::kWebp) return WithoutWebpMetadata(encoded);
  return encoded;
}

}  // namespace images
