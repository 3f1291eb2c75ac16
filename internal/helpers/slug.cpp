#include "internal/helpers/slug.h"

#include <array>
#include <optional>

#include "unicode/utf8.h"

namespace helpers {
namespace {

// а to я in alphabetical order; ё comes apart (U+0451).
constexpr std::array<std::string_view, 32> kLatin{
    "a", "b", "v", "g", "d", "e", "zh", "z",  "i",  "j",   "k", "l", "m", "n", "o",  "p",
    "r", "s", "t", "u", "f", "x", "",   "ch", "sh", "shh", "",  "y", "",  "e", "yu", "ya"};
constexpr std::size_t kTse = 22;  // ц, spelt by what follows it
constexpr char32_t kSmallA = U'а';
constexpr char32_t kSmallYa = U'я';
constexpr char32_t kSmallYo = U'ё';

// The code point in lower case, for the letters the table knows: Latin A-Z, Cyrillic А-Я and Ё.
char32_t Lower(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + (U'a' - U'A');
  if (c >= U'А' && c <= U'Я') return c + (U'а' - U'А');
  if (c == U'Ё') return kSmallYo;
  return c;
}

// ц is "c" before и, е, ы and й (where it cannot be misread), "cz" elsewhere.
bool SoftensTse(std::optional<char32_t> next) {
  return next && (*next == U'и' || *next == U'е' || *next == U'ы' || *next == U'й');
}

struct Letter {
  std::optional<char32_t> code_point;  // nullopt: a byte that starts no UTF-8 sequence
  std::size_t length;
};

Letter Next(std::string_view text) {
  if (auto rune = unicode::DecodeFirst(text)) return {Lower(rune->code_point), rune->length};
  return {std::nullopt, 1};
}

}  // namespace

std::string SlugFromTitle(std::string_view title) {
  std::string slug;
  bool pending_hyphen = false;
  auto append = [&](std::string_view piece) {
    if (piece.empty()) return;
    if (pending_hyphen && !slug.empty()) slug += '-';
    pending_hyphen = false;
    slug += piece;
  };
  while (!title.empty() && slug.size() <= kLongestMadeSlug) {
    const Letter letter = Next(title);
    title.remove_prefix(letter.length);
    const std::optional<char32_t> c = letter.code_point;
    if (c && ((*c >= U'a' && *c <= U'z') || (*c >= U'0' && *c <= U'9'))) {
      const char ascii = static_cast<char>(*c);
      append(std::string_view(&ascii, 1));
    } else if (c && *c >= kSmallA && *c <= kSmallYa) {
      const std::size_t index = *c - kSmallA;
      if (index == kTse) {
        append(SoftensTse(title.empty() ? std::nullopt : Next(title).code_point) ? "c" : "cz");
      } else {
        append(kLatin[index]);
      }
    } else if (c && *c == kSmallYo) {
      append("yo");
    } else {
      pending_hyphen = true;
    }
  }
  if (slug.size() > kLongestMadeSlug) slug.resize(kLongestMadeSlug);
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug;
}

}  // namespace helpers
