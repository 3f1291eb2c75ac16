#include "images/decode.h"

#include <fmt/format.h>

#include "errors/propagate.h"

#include <string>
#include <vector>

namespace images {
namespace {

errors::Error Undecodable() {
  return errors::Error(Errc::kUndecodable, "Изображение не читается: файл повреждён или обрезан");
}

// Reads the header only: libvips decodes pixels when they are first asked for. Sequential access
// lets the decoder stream, and fail_on makes a damaged or truncated file an error instead of a
// picture with a grey bottom.
ImagePtr LoadHeader(std::string_view bytes, Format format) {
  void* data = const_cast<char*>(bytes.data());
  std::size_t size = bytes.size();
  VipsImage* out = nullptr;
  int failed = -1;
  switch (format) {
    case Format::kJpeg:
      failed = vips_jpegload_buffer(data, size, &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                    VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case Format::kPng:
      failed = vips_pngload_buffer(data, size, &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                   VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case Format::kWebp:
      failed = vips_webpload_buffer(data, size, &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                    VIPS_FAIL_ON_ERROR, nullptr);
      break;
    case Format::kGif:
      failed = vips_gifload_buffer(data, size, &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                   VIPS_FAIL_ON_ERROR, "n", 1, nullptr);
      break;
    case Format::kAvif:
      failed = vips_heifload_buffer(data, size, &out, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                    VIPS_FAIL_ON_ERROR, "n", 1, nullptr);
      break;
  }
  if (failed != 0) {
    if (out != nullptr) g_object_unref(out);
    vips_error_clear();
    return nullptr;
  }
  return ImagePtr(out);
}

errors::Status CheckPixels(const VipsImage* image, const Limits& limits) {
  std::uint64_t width = static_cast<std::uint64_t>(image->Xsize);
  std::uint64_t height = static_cast<std::uint64_t>(image->Ysize);
  std::uint64_t side = static_cast<std::uint64_t>(std::max(limits.max_side, 0));
  if (width <= side && height <= side && width * height <= limits.max_pixels) return {};
  return errors::Fail(errors::Error(
      Errc::kUndecodable,
      fmt::format("Изображение слишком велико: {} × {} точек, допускается не больше {} точек по "
                  "стороне и {} точек всего",
                  width, height, side, limits.max_pixels)));
}

// One step of a pipeline: `step` writes its output image, or fails.
template <class Step>
ImagePtr Then(const ImagePtr& in, Step step) {
  VipsImage* out = nullptr;
  if (step(in.get(), &out) != 0) {
    if (out != nullptr) g_object_unref(out);
    vips_error_clear();
    return nullptr;
  }
  return ImagePtr(out);
}

// 8-bit sRGB through the picture's own colour profile when it has a usable one: the profile is
// dropped with the rest of the metadata, so its colours are applied now.
ImagePtr ToSrgb(const ImagePtr& image) {
  ImagePtr in;
  if (vips_image_get_typeof(image.get(), VIPS_META_ICC_NAME) != 0) {
    in = Then(image, [](VipsImage* i, VipsImage** o) {
      return vips_icc_transform(i, o, "srgb", "embedded", TRUE, "intent", VIPS_INTENT_PERCEPTUAL,
                                nullptr);
    });
  }
  const ImagePtr& source = in ? in : image;
  ImagePtr srgb = Then(source, [](VipsImage* i, VipsImage** o) {
    return vips_colourspace(i, o, VIPS_INTERPRETATION_sRGB, nullptr);
  });
  if (!srgb || srgb->BandFmt == VIPS_FORMAT_UCHAR) return srgb;
  return Then(srgb, [](VipsImage* i, VipsImage** o) { return vips_cast_uchar(i, o, nullptr); });
}

// A copy of the image's header without any metadata field (EXIF with its GPS position, XMP,
// IPTC, colour profile, orientation, the loaders' own notes).
ImagePtr WithoutMetadata(const ImagePtr& image) {
  ImagePtr copy = Then(image, [](VipsImage* i, VipsImage** o) { return vips_copy(i, o, nullptr); });
  if (!copy) return nullptr;
  gchar** fields = vips_image_get_fields(copy.get());
  std::vector<std::string> names;
  for (gchar** field = fields; *field != nullptr; ++field) names.emplace_back(*field);
  g_strfreev(fields);
  // Removing a header field (width, bands...) is refused by libvips; only metadata goes.
  for (const std::string& name : names) vips_image_remove(copy.get(), name.c_str());
  return copy;
}

}  // namespace

errors::Result<ImagePtr> DecodeOnce(std::string_view bytes, Format format, const Limits& limits) {
  ImagePtr header = LoadHeader(bytes, format);
  if (!header) return errors::Fail(Undecodable());
  RETURN_IF_ERROR(CheckPixels(header.get(), limits));

  ImagePtr srgb = ToSrgb(header);
  if (!srgb) return errors::Fail(Undecodable());
  // The one full decode. Turning comes after it: a quarter turn reads the picture column by
  // column, which a streaming decoder cannot give.
  ImagePtr decoded(vips_image_copy_memory(srgb.get()));
  if (!decoded) {
    vips_error_clear();
    return errors::Fail(Undecodable());
  }
  ImagePtr turned =
      Then(decoded, [](VipsImage* i, VipsImage** o) { return vips_autorot(i, o, nullptr); });
  if (!turned) return errors::Fail(Undecodable());
  ImagePtr clean = WithoutMetadata(turned);
  if (!clean) return errors::Fail(Undecodable());
  return clean;
}

}  // namespace images
