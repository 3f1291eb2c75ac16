// Arbitrary bytes read as an Accept-Encoding field. Besides not crashing and staying linear (the
// fuzzer's timeout), the choice must not depend on letter case, and elements put first that
// refuse both codings must leave identity whatever follows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compress/compress.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view field(reinterpret_cast<const char*>(data), size);
  const compress::Coding coding = compress::Negotiate(field);
  Check(coding == compress::Coding::kIdentity || coding == compress::Coding::kGzip ||
        coding == compress::Coding::kBrotli);

  std::string upper(field);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  Check(compress::Negotiate(upper) == coding);

  Check(compress::Negotiate("br;q=0, gzip;q=0," + std::string(field)) ==
        compress::Coding::kIdentity);
  return 0;
}
