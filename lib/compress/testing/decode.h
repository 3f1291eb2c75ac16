#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "compress/compress.h"

// Test support: coded bodies decoded the way a browser decodes them, with decoders independent
// of the encoders under test (libdeflate's gzip reader, libbrotlidec).
namespace compress::testing {

// The bytes a coded body stands for; nullopt when it is not exactly one well-formed stream of the
// coding (bytes after its end included). kIdentity gives the body as it is.
std::optional<std::string> Decode(Coding coding, std::string_view coded);

}  // namespace compress::testing
