#include "images/webp_encoder.h"

#include <webp/encode.h>

#include <cstdint>
#include <memory>

#include "images/images.h"

namespace images {
namespace {

constexpr float kWebpQuality = 80;
// libwebp's method 4 (its default balance of size and speed) for pictures up to this many pixels;
// above, method 2, which skips the rate-distortion pass that holds the whole picture's tokens:
// at 24 megapixels it is several times faster, with files a few per cent larger.
constexpr long kThoroughPixels = 4'000'000;
constexpr int kThoroughMethod = 4;
constexpr int kLargeMethod = 2;

struct PictureFree {
  void operator()(WebPPicture* picture) const { WebPPictureFree(picture); }
};

errors::Error EncodeFailed() {
  return errors::Error(Errc::kUndecodable, "Изображение не удалось перекодировать в WebP");
}

}  // namespace

errors::Result<Encoded> EncodeWebp(VipsImage* picture) {
  // Contiguous pixels: the same image when it is in memory already, a copy of a (small) resized
  // one.
  ImagePtr pixels(vips_image_copy_memory(picture));
  if (!pixels || pixels->BandFmt != VIPS_FORMAT_UCHAR ||
      (pixels->Bands != 3 && pixels->Bands != 4)) {
    vips_error_clear();
    return errors::Fail(EncodeFailed());
  }
  WebPConfig config;
  if (!WebPConfigPreset(&config, WEBP_PRESET_PHOTO, kWebpQuality))
    return errors::Fail(EncodeFailed());
  bool large = static_cast<long>(pixels->Xsize) * pixels->Ysize > kThoroughPixels;
  config.method = large ? kLargeMethod : kThoroughMethod;
  // Should a method keep the tokens after all, only the rows in flight are kept.
  config.low_memory = 1;

  WebPPicture webp;
  if (!WebPPictureInit(&webp)) return errors::Fail(EncodeFailed());
  std::unique_ptr<WebPPicture, PictureFree> owned(&webp);
  webp.width = pixels->Xsize;
  webp.height = pixels->Ysize;
  webp.use_argb = 0;
  const auto* rgb = static_cast<const std::uint8_t*>(vips_image_get_data(pixels.get()));
  int stride = pixels->Xsize * pixels->Bands;
  bool imported = pixels->Bands == 4 ? WebPPictureImportRGBA(&webp, rgb, stride)
                                     : WebPPictureImportRGB(&webp, rgb, stride);
  if (!imported) return errors::Fail(EncodeFailed());
  pixels.reset();  // a resized copy is not needed once in YUV

  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  webp.writer = WebPMemoryWrite;
  webp.custom_ptr = &writer;
  if (!WebPEncode(&config, &webp)) {
    WebPMemoryWriterClear(&writer);
    return errors::Fail(EncodeFailed());
  }
  return Encoded{{writer.mem, WebPFree}, writer.size};
}

}  // namespace images
