#include <fmt/format.h>

#include <system_error>

#include "errors/propagate.h"
#include "images/decode.h"
#include "images/encode.h"
#include "images/file_batch.h"
#include "images/format.h"
#include "images/images.h"
#include "images/naming.h"

namespace images {
namespace {

constexpr std::uint64_t kMebibyte = 1u << 20;

std::string SizeText(std::uint64_t bytes) {
  if (bytes >= kMebibyte && bytes % kMebibyte == 0) return fmt::format("{} МБ", bytes / kMebibyte);
  return fmt::format("{} байт", bytes);
}

errors::Error TooLarge(const Limits& limits) {
  return errors::Error(
      Errc::kTooLarge,
      fmt::format("Файл больше {}: загрузите изображение поменьше", SizeText(limits.max_bytes)));
}

errors::Error NotAPicture(std::string_view bytes) {
  if (LooksLikeSvg(bytes)) {
    return errors::Error(Errc::kNotAPicture,
                         "SVG не принимается: в нём может быть сценарий. Загрузите JPEG, PNG, "
                         "WebP, GIF или AVIF");
  }
  return errors::Error(Errc::kNotAPicture,
                       "Файл не похож на изображение: принимаются JPEG, PNG, WebP, GIF и AVIF");
}

Format FormatOf(const Variant& variant) {
  return *FormatOfExtension(variant.name.substr(variant.name.rfind('.') + 1));
}

}  // namespace

errors::Result<Stored> Store(std::string_view bytes, const std::filesystem::path& dir,
                             const Limits& limits) {
  if (bytes.size() > limits.max_bytes) return errors::Fail(TooLarge(limits));
  std::optional<Format> format = Sniff(bytes);
  if (!format) return errors::Fail(NotAPicture(bytes));
  RETURN_IF_ERROR(EnsureVips());
  ASSIGN_OR_RETURN(ImagePtr picture, DecodeOnce(bytes, *format, limits));
  // An AVIF is kept as WebP. Encoding AV1 again took libaom about 230 MB more at 12 megapixels
  // (a peak of 350–400 MB, against 160 MB for the whole store without it) and a second of CPU,
  // for files no browser needs: every browser that reads AVIF reads WebP.
  const Format kept = *format == Format::kAvif ? Format::kWebp : *format;
  Stored plan = Plan(ContentHash(bytes), picture->Xsize, picture->Ysize, kept);

  std::error_code failed;
  std::filesystem::create_directories(dir, failed);
  if (failed) {
    return errors::Fail(errors::Error(Errc::kStorage, "Не удалось создать каталог изображений"));
  }
  FileBatch batch(dir);
  // The original goes last: once it is there, every variant is too, so a reader that lists the
  // originals never sees a picture without its variants, and a second upload of the same bytes
  // has nothing left to do.
  if (batch.Exists(plan.original)) return plan;
  // Widest first. The widest variant is resampled from the picture, every narrower one from that
  // variant: a large picture is read once (each pass over 24 megapixels costs about a second), and
  // no width goes through more than one step besides (a chain of small steps would soften it a
  // little more each time). No more than two resampled pictures are held at once. Both files of
  // a width are encoded from one resampled picture.
  ImagePtr widest;
  ImagePtr current;
  for (auto variant = plan.variants.rbegin(); variant != plan.variants.rend(); ++variant) {
    if (batch.Exists(variant->name)) continue;
    VipsImage* source = picture.get();
    if (variant->width != plan.width) {
      VipsImage* made = current ? current.get() : widest.get();
      if (made == nullptr || made->Xsize != variant->width) {
        VipsImage* from = widest ? widest.get() : picture.get();
        ASSIGN_OR_RETURN(ImagePtr resized, Resize(from, variant->width, variant->height));
        if (!widest) {
          widest = std::move(resized);
        } else {
          current = std::move(resized);
        }
      }
      source = current ? current.get() : widest.get();
    }
    ASSIGN_OR_RETURN(Encoded encoded, Encode(source, FormatOf(*variant)));
    RETURN_IF_ERROR(batch.Write(variant->name, encoded.View()));
  }
  ASSIGN_OR_RETURN(Encoded original, Encode(picture.get(), kept));
  RETURN_IF_ERROR(batch.Write(plan.original, original.View()));
  RETURN_IF_ERROR(batch.Keep());
  return plan;
}

}  // namespace images
