/*
 * Judges a name by its spelling alone, never asking the disk. KindOf reads it from left to right
 * (hash, width, optional height, extension) and gives up at the first part that does not fit. The
 * checks on names all rest on its one answer, so they cannot disagree.
 */
#include "internal/services/media/names.h"

#include <array>

namespace media {
namespace {

constexpr std::size_t kHashDigits = 32;
// Pictures are at most 12,000 pixels on a side: five digits are plenty.
constexpr std::size_t kMostDimensionDigits = 5;
constexpr std::array<std::string_view, 5> kExtensions{"jpg", "png", "webp", "gif", "avif"};

bool IsLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Takes a decimal number without a leading zero from the front of `text`.
bool TakeDimension(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && IsDigit(text[digits])) ++digits;
  // All leading digits are counted before the limit applies, so "123456" is refused, not read as
  // 12345 with a 6 left over.
  if (digits == 0 || digits > kMostDimensionDigits || text.front() == '0') return false;
  text.remove_prefix(digits);
  return true;
}

enum class Kind { kNone, kOriginal, kVariant };

Kind KindOf(std::string_view name) {
  // Checked before indexing: something must follow the 33 characters of hash and dash.
  if (name.size() <= kHashDigits + 1 || name[kHashDigits] != '-') return Kind::kNone;
  for (std::size_t i = 0; i < kHashDigits; ++i) {
    if (!IsLowerHex(name[i])) return Kind::kNone;
  }
  std::string_view rest = name.substr(kHashDigits + 1);
  if (!TakeDimension(rest)) return Kind::kNone;
  Kind kind = Kind::kVariant;
  if (!rest.empty() && rest.front() == 'x') {
    rest.remove_prefix(1);
    if (!TakeDimension(rest)) return Kind::kNone;
    kind = Kind::kOriginal;
  }
  if (rest.empty() || rest.front() != '.') return Kind::kNone;
  rest.remove_prefix(1);
  // Compared with the whole remainder, so "jpg.tmp" and "JPG" match nothing.
  for (std::string_view extension : kExtensions) {
    if (rest == extension) return kind;
  }
  return Kind::kNone;
}

}  // namespace

bool IsStoredName(std::string_view name) { return KindOf(name) != Kind::kNone; }

bool IsOriginalName(std::string_view name) { return KindOf(name) == Kind::kOriginal; }

// The view points into the caller's characters and lasts no longer than they do.
std::optional<std::string_view> HashOf(std::string_view name) {
  if (!IsStoredName(name)) return std::nullopt;
  return name.substr(0, kHashDigits);
}

std::filesystem::path DirectoryOf(std::string_view setting) {
  return setting.empty() ? std::filesystem::path("media") : std::filesystem::path(setting);
}

}  // namespace media
