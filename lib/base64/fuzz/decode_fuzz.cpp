// Arbitrary bytes read as base64 in both alphabets and both strictnesses. A canonical decoding
// encodes back to exactly its input, so no value has two accepted spellings; the lenient reading
// accepts every canonical text with the same bytes, and beyond that only texts that differ from
// the canonical spelling of what they decode to in the last character before the padding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base64/base64.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto canonical = base64::Decode(input);
  if (canonical) Check(base64::Encode(*canonical) == input);

  const auto lenient = base64::Decode(input, base64::Strictness::kAnyLowBits);
  if (canonical) Check(lenient.has_value() && *lenient == *canonical);
  if (lenient) {
    const std::string reencoded = base64::Encode(*lenient);
    Check(reencoded.size() == input.size());
    const std::size_t last = input.find_last_not_of('=');
    for (std::size_t i = 0; i < input.size(); ++i) {
      if (i != last) Check(reencoded[i] == input[i]);
    }
  }

  if (const auto url = base64::UrlDecode(input)) Check(base64::UrlEncode(*url) == input);
  return 0;
}
