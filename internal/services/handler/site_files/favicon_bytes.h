#pragma once

#include <string_view>

namespace site_files {

// The bytes of favicon.ico beside this file, compiled in (see embed_file.cmake).
extern const std::string_view kFaviconBytes;

}  // namespace site_files
