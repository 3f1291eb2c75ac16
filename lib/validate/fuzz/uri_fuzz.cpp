// Arbitrary bytes through the validator's text rules, chiefly the uri rule. An accepted request
// target never holds a control character, a fragment or a broken escape, and has one of the
// three shapes ("*", an absolute path, a scheme and a colon); the rule is the check applied to the
// text before its "#". The max rule accepts a text for a limit exactly when it accepts it for
// every larger limit. The text rule is the max rule's UTF-8 check without NUL bytes, and the
// image rule accepts only addresses of the site's own paths or http(s) with a host.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "validate/rule.h"
#include "validate/uri.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool StartsWithScheme(std::string_view text) {
  if (text.empty() || !IsAlpha(text[0])) return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return true;
    if (!IsAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

void CheckAcceptedTarget(std::string_view text) {
  Check(!text.empty());
  Check(text.find('#') == std::string_view::npos);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    Check(byte >= 0x20 && byte != 0x7F);
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      Check(next < 0x80 || next > 0x9F);
    }
    if (text[i] == '%') Check(i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2]));
  }
  Check(text == "*" || text.front() == '/' || StartsWithScheme(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (validate::IsRequestTarget(text)) CheckAcceptedTarget(text);

  const std::string_view before_fragment = text.substr(0, text.find('#'));
  const bool accepted = validate::Uri().Accepts(text);
  Check(accepted == (!before_fragment.empty() && validate::IsRequestTarget(before_fragment)));

  // The max rule: the smallest limit that accepts is the number of code points, at most one per
  // byte; no limit accepts text that is not UTF-8.
  const bool fits = validate::Max(size).Accepts(text);
  if (size > 0 && fits) {
    std::size_t low = 0;
    std::size_t high = size;
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (validate::Max(middle).Accepts(text)) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    Check(low >= (size + 3) / 4);
    Check(validate::Max(low + 1).Accepts(text));
    Check(low == 0 || !validate::Max(low - 1).Accepts(text));
  }
  Check(validate::Required().Accepts(text) == !text.empty());

  // The text rule: no NUL, and exactly the texts with a code point count.
  Check(validate::Text().Accepts(text) ==
        (text.find('\0') == std::string_view::npos && validate::Max(size).Accepts(text)));

  // The image rule never lets another scheme or another host through: what it accepts, cut at
  // its "#", starts with http:// or https:// and a host, or with one "/" that no "/" or "\"
  // follows.
  if (validate::Image().Accepts(text)) {
    std::string lower(before_fragment.substr(0, 8));
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const std::size_t host = lower.starts_with("http://")    ? 7
                             : lower.starts_with("https://") ? 8
                                                             : 0;
    if (host > 0) {
      Check(before_fragment.size() > host && before_fragment[host] != '/' &&
            before_fragment[host] != '\\');
    } else {
      Check(before_fragment.starts_with('/'));
      Check(before_fragment.size() == 1 ||
            (before_fragment[1] != '/' && before_fragment[1] != '\\'));
    }
  }
  return 0;
}
