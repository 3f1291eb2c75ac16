#pragma once

#include <filesystem>

#include "http/handler.h"

// "/media/:name", GET and HEAD: the stored pictures, read from the media directory. A stored name
// never changes its content (it is the content's hash), so browsers and proxies may keep a file
// for a year without asking again. Any name that is not spelled as a stored file, and a stored
// name with no file, is the framework's not-found error; nothing else of the directory, and no
// listing of it, is ever served. A picture stored before one of today's widths was made has no
// file of that width: the nearest of its files stands in, cached for a day only.
namespace media {

inline constexpr const char* kCacheControl = "public, max-age=31536000, immutable";
inline constexpr const char* kStandInCacheControl = "public, max-age=86400";

http::Handler FileHandler(std::filesystem::path directory);

}  // namespace media
