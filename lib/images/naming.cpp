/*
 * Turns picture bytes and sizes into file names, and names back into sizes. Plan builds the full
 * list of names from a hash, a size and a format; Describe parses an original's name and passes
 * its parts to Plan, so storing and reading derive the same list. Everything is computed from the
 * arguments, without looking at the disk.
 */
#include "images/naming.h"

#include <openssl/evp.h>

#include <fmt/format.h>
#include <algorithm>
#include <charconv>
#include <iterator>
#include <vector>

namespace images {
namespace {

// Side lengths in names are at most five digits: far above any limit Store applies, and small
// enough that no arithmetic on them overflows.
constexpr std::size_t kMaxSideDigits = 5;

int ScaledHeight(int width, int height, int to_width) {
  // Adding half the divisor rounds to nearest: 1000x333 at 360 gives (239760 + 1000) / 2000 = 120.
  // The width must not be zero.
  long long scaled = (2LL * height * to_width + width) / (2LL * width);
  return static_cast<int>(std::max(1LL, scaled));
}

bool IsLowerHex(std::string_view text) {
  return std::ranges::all_of(
      text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A positive decimal number without a leading zero, so that one picture has one name.
std::optional<int> ParseSide(std::string_view text) {
  if (text.empty() || text.size() > kMaxSideDigits || text.front() == '0') return std::nullopt;
  if (!std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  int value = 0;
  // The checks above leave one to five digits, at most 99999, so the conversion cannot fail or
  // overflow.
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

std::string ContentHash(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  hex.reserve(kHashDigits);
  // Two digits a byte: the loop stops after 16 of the digest's 32 bytes.
  for (unsigned int i = 0; i < length && hex.size() < kHashDigits; ++i) {
    fmt::format_to(std::back_inserter(hex), "{:02x}", digest[i]);
  }
  return hex;
}

Stored Plan(std::string_view hash, int width, int height, Format format) {
  std::string_view ext = Extension(format);
  Stored stored{fmt::format("{}-{}x{}.{}", hash, width, height, ext), width, height, {}};
  auto add = [&](int to_width, Format as) {
    stored.variants.push_back({fmt::format("{}-{}.{}", hash, to_width, Extension(as)), to_width,
                               ScaledHeight(width, height, to_width), std::string(MediaType(as))});
  };
  std::vector<int> widths(std::begin(kWebpWidths), std::end(kWebpWidths));
  widths.insert(widths.end(), std::begin(kFallbackWidths), std::end(kFallbackWidths));
  // Ascending order lets the loop below stop at the first width too large, and Store relies on it
  // when it walks the variants backwards, widest first. 480 and 1600 are in both tables, so
  // duplicates must go or their files would be listed twice.
  std::ranges::sort(widths);
  const auto [last, end] = std::ranges::unique(widths);
  widths.erase(last, end);
  for (int to_width : widths) {
    if (to_width >= width) break;
    if (format != Format::kWebp && std::ranges::count(kFallbackWidths, to_width) > 0) {
      add(to_width, format);
    }
    if (std::ranges::count(kWebpWidths, to_width) > 0) add(to_width, Format::kWebp);
  }
  // A WebP original already is the full-width WebP.
  if (format != Format::kWebp) add(width, Format::kWebp);
  return stored;
}

bool IsVariantWidth(int width) {
  return std::ranges::count(kWebpWidths, width) > 0 ||
         std::ranges::count(kFallbackWidths, width) > 0;
}

std::optional<Stored> Describe(std::string_view name) {
  // H-WxH0.ext
  if (name.size() < kHashDigits + 1 || name[kHashDigits] != '-') return std::nullopt;
  std::string_view hash = name.substr(0, kHashDigits);
  if (!IsLowerHex(hash)) return std::nullopt;
  std::string_view rest = name.substr(kHashDigits + 1);
  std::size_t times = rest.find('x');
  std::size_t dot = rest.find('.');
  // A dot before the x would make the length of the height text below wrap around.
  if (times == std::string_view::npos || dot == std::string_view::npos || dot < times) {
    return std::nullopt;
  }
  auto width = ParseSide(rest.substr(0, times));
  auto height = ParseSide(rest.substr(times + 1, dot - times - 1));
  auto format = FormatOfExtension(rest.substr(dot + 1));
  if (!width || !height || !format) return std::nullopt;
  return Plan(hash, *width, *height, *format);
}

}  // namespace images
