/*
 * Undoes a content coding so that a test can compare the result with the bytes it started from.
 * Decode picks the reader by coding. Gunzip works in one call on a buffer sized from the stream's
 * trailer, while Unbrotli collects its output piece by piece. Both get the whole body at once and
 * give nullopt if input is left over.
 */
#include "compress/testing/decode.h"

#include <brotli/decode.h>
#include <libdeflate.h>

#include <cstdint>
#include <memory>

namespace compress::testing {
namespace {

std::optional<std::string> Gunzip(std::string_view coded) {
  // A gzip member has at least a 10-byte header and an 8-byte trailer; this also keeps the read of
  // the tail in bounds.
  if (coded.size() < 18) return std::nullopt;
  // The last four bytes give the size of the content (modulo 2^32, ample for a test).
  const auto* tail = reinterpret_cast<const std::uint8_t*>(coded.data() + coded.size() - 4);
  // Little-endian: 01 02 00 00 gives 513. The top byte is widened first because 0x80 shifted by 24
  // does not fit an int.
  const std::size_t size = tail[0] | tail[1] << 8 | tail[2] << 16 | std::size_t{tail[3]} << 24;
  const std::unique_ptr<libdeflate_decompressor, decltype(&libdeflate_free_decompressor)>
      decompressor(libdeflate_alloc_decompressor(), &libdeflate_free_decompressor);
  std::string out(size, '\0');
  std::size_t in_used = 0;
  std::size_t out_size = 0;
  // Given &out_size, libdeflate accepts output shorter than the buffer, so the size has to be
  // compared here.
  if (libdeflate_gzip_decompress_ex(decompressor.get(), coded.data(), coded.size(), out.data(),
                                    out.size(), &in_used, &out_size) != LIBDEFLATE_SUCCESS ||
      in_used != coded.size() || out_size != size) {
    return std::nullopt;
  }
  return out;
}

std::optional<std::string> Unbrotli(std::string_view coded) {
  const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  std::size_t available_in = coded.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(coded.data());
  std::string out;
  std::uint8_t piece[65536];
  for (;;) {
    std::size_t available_out = sizeof piece;
    std::uint8_t* next_out = piece;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(next_out - piece));
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return std::nullopt;
      return out;
    }
    // All input was supplied up front, so a request for more means a truncated stream.
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> Decode(Coding coding, std::string_view coded) {
  switch (coding) {
    case Coding::kGzip:
      return Gunzip(coded);
    case Coding::kBrotli:
      return Unbrotli(coded);
    case Coding::kIdentity:
      break;
  }
  return std::string(coded);
}

}  // namespace compress::testing
