// Arbitrary bytes through the validator's text rules, chiefly the uri rule. An accepted request
// target never holds a control character, a fragment or a broken escape, and has one of the
// three shapes ("*", an absolute path, a scheme and a colon); the rule is the check applied to the
// text before its "#". The max rule accepts a text for a limit exactly when it accepts it for
// every larger limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
  return 0;
}
