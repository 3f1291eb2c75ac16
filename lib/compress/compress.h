#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "errors/errors.h"

// Content codings of response bodies: which one a client accepts, and the body in it.
namespace compress {

enum class Coding { kIdentity, kGzip, kBrotli };

// The coding to send for an Accept-Encoding field value (RFC 9110, section 12.5.3): tokens
// without case, q-values, "*", "identity;q=0"; brotli preferred over gzip at an equal q, and a
// coding over identity at an equal q. kIdentity when the field is absent or empty, or when
// nothing we produce is acceptable; also when the client prefers identity outright. An element
// that does not follow the grammar counts as not sent; of several elements naming one coding the
// first counts. Linear in the field's length, and nothing is allocated.
Coding Negotiate(std::string_view accept_encoding);

// "br", "gzip", or "" for identity: the Content-Encoding value.
std::string_view Token(Coding coding);

// Bodies below this many bytes go out as they are. A response of under 1 KB, with its header
// block of a few hundred bytes, already fits one TCP segment (1,460 bytes on Ethernet): a coding
// would save no packet and no round trip, only cost the client a decoder run.
inline constexpr std::size_t kMinimumBytes = 1024;

// The body in the coding; kIdentity returns the bytes as they are.
//
// The levels are for work done once per rendering or per file load, never per request. Measured
// with bench_site on renderings of the main page of 17 KB and 620 KB (previews of varied Russian
// text), one core of a shared 15-core machine at load 15-22, so the times are upper bounds; the
// ratio is coded bytes per page byte:
//
//              17 KB page          620 KB page
//   gzip  1     52 µs  16.1 %      1.5 ms   8.0 %
//   gzip  6    111 µs  14.9 %      4.5 ms   6.5 %
//   gzip  9    198 µs  14.7 %       14 ms   6.1 %
//   gzip 12    5.0 ms  14.4 %      278 ms   5.8 %
//   br    1     43 µs  16.9 %      0.9 ms   6.9 %
//   br    4    157 µs  13.9 %      3.7 ms   6.5 %
//   br    5    186 µs  12.7 %      6.5 ms   5.9 %
//   br    6    189 µs  12.7 %      8.1 ms   5.6 %
//   br    9    6.6 ms  12.2 %       34 ms   5.1 %
//   br   11     34 ms  11.1 %      1.6 s    4.7 %
//
// gzip 6 and brotli 5 are where the curves bend: past them each level costs two to thirty times
// the time for a few tenths of a percent. Brotli 11 would hold a worker for 34 ms on a small page
// and 1.6 s on a large one (a miss of the page costs about 0.2 ms) to save another 1.6 % of it.
errors::Result<std::string> Compress(Coding coding, std::string_view bytes);

// The same at a given level (gzip 1..12, brotli 0..11): for measuring the choice above.
errors::Result<std::string> CompressAtLevel(Coding coding, int level, std::string_view bytes);

inline constexpr int kGzipLevel = 6;
inline constexpr int kBrotliQuality = 5;

}  // namespace compress
