/*
 * Turns a body into its gzip or brotli form in one call, or copies it for identity. Both encoders
 * work alike: ask the library for the worst-case size, allocate that much, compress into it and
 * cut the string to the bytes written. Failures come back as error results, and nothing is kept
 * between calls.
 */
#include "compress/compress.h"

#include <brotli/encode.h>
#include <libdeflate.h>

#include <memory>
#include <string>
#include <string_view>

namespace compress {
namespace {

// Lets unique_ptr release the compressor through the library's own function on every return path.
struct FreeCompressor {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};

errors::Result<std::string> Gzip(int level, std::string_view bytes) {
  // A compressor holds a few hundred KB of tables; one per call keeps this free of shared state,
  // and its cost is small beside the compression itself.
  const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
      libdeflate_alloc_compressor(level));
  // The allocation gives null for a level the library does not support, such as 13, so no range
  // check is needed before it.
  if (!compressor) return errors::Fail("gzip: no compressor at level " + std::to_string(level));
  std::string out(libdeflate_gzip_compress_bound(compressor.get(), bytes.size()), '\0');
  const std::size_t size = libdeflate_gzip_compress(compressor.get(), bytes.data(), bytes.size(),
                                                    out.data(), out.size());
  // libdeflate reports output that does not fit as size 0.
  if (size == 0) return errors::Fail("gzip: the output exceeded its bound");
  out.resize(size);
  return out;
}

errors::Result<std::string> Brotli(int quality, std::string_view bytes) {
  if (quality < BROTLI_MIN_QUALITY || quality > BROTLI_MAX_QUALITY) {
    return errors::Fail("brotli: no quality " + std::to_string(quality));
  }
  std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  // Zero is the library's answer when the bound would overflow size_t.
  if (size == 0) return errors::Fail("brotli: the input is too large");
  std::string out(size, '\0');
  // size goes in as the room available and comes out as the bytes written, which the resize below
  // relies on.
  if (BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                            reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                            reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_TRUE) {
    return errors::Fail("brotli: the encoder failed");
  }
  out.resize(size);
  return out;
}

}  // namespace

errors::Result<std::string> CompressAtLevel(Coding coding, int level, std::string_view bytes) {
  switch (coding) {
    case Coding::kGzip:
      return Gzip(level, bytes);
    case Coding::kBrotli:
      return Brotli(level, bytes);
    case Coding::kIdentity:
      break;
  }
  return std::string(bytes);
}

errors::Result<std::string> Compress(Coding coding, std::string_view bytes) {
  // Identity is handed the gzip level too, but CompressAtLevel ignores the level for it.
  return CompressAtLevel(coding, coding == Coding::kBrotli ? kBrotliQuality : kGzipLevel, bytes);
}

}  // namespace compress
