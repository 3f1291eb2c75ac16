// The form parsers (multipart, URL-encoded, the media-type parameters of Content-Type and of
// part headers) and the cookie and query readers must cost time linear in their input. Each
// fuzz input describes a body the way an attacker scales one up: a head, a unit repeated many
// times, and a tail. The body is parsed with the unit repeated to about 2 KiB and to sixteen
// times that; when the large one costs noticeably more per byte, the check is repeated with a
// body 256 times larger (about 512 KiB), where a scan that restarts stands out from the fixed
// cost per byte of the sanitizers, and the watchdog aborts when the time per byte grew more than
// kMostGrowth times there, twice in a row. Times are this thread's CPU time, the least of a few
// runs, so that a busy machine is not taken for a quadratic parser. The parsers' bounds are
// checked on the way.
//
// Input: byte 0 picks the parser, byte 1 is the head's length, byte 2 the unit's length less
// one; then head, unit and tail.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "http/cookies.h"
#include "http/media_type.h"
#include "http/multipart.h"
#include "http/testing/cost_growth.h"
#include "http/url_encoding.h"

namespace {

constexpr std::size_t kSmallBytes = 2048;
// The first look: cheap enough for every input. A linear parser stays near 1 (or below, when a
// bound stops it early).
constexpr std::size_t kFirstFactor = 16;
constexpr double kSuspectGrowth = 1.5;
// The second look, for suspects only. A scan that restarts lands far above kMostGrowth here.
constexpr std::size_t kSecondFactor = 256;
constexpr double kMostGrowth = 8.0;

void Check(bool condition) {
  if (!condition) std::abort();
}

void Multipart(std::string_view body) {
  if (const auto form = http::ParseMultipart(body, "B")) {
    Check(form->values.size() + form->files.size() <= http::kMaxFormFields);
  }
}

void UrlEncoded(std::string_view body) {
  if (const auto values = http::ParseUrlEncoded(body)) {
    Check(values->size() <= http::kMaxFormFields);
  }
}

void MediaType(std::string_view value) {
  if (const auto type = http::ParseMediaType(value)) {
    Check(type->params.size() <= http::kMaxMediaTypeParameters);
  }
}

void CookieHeader(std::string_view header) {
  Check(http::ParseCookieHeader(header).size() <= http::kMaxCookies);
}

void QueryLookup(std::string_view query) {
  http::VisitUrlEncoded(query, [](std::string_view name, std::string_view) { return name != "q"; });
}

using Parser = void (*)(std::string_view);
constexpr Parser kParsers[] = {Multipart, UrlEncoded, MediaType, CookieHeader, QueryLookup};
constexpr const char* kNames[] = {"multipart", "url-encoded", "media type", "cookie header",
                                  "query lookup"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t which = data[0] % std::size(kParsers);
  const std::size_t rest = size - 3;
  const std::size_t head_size = data[1] % (rest + 1);
  const std::size_t unit_size = std::min<std::size_t>(data[2] + 1u, rest - head_size);
  if (unit_size == 0) return 0;
  const char* bytes = reinterpret_cast<const char*>(data + 3);
  const http::testing::RepeatedInput shape{
      std::string(bytes, head_size), std::string(bytes + head_size, unit_size),
      std::string(bytes + head_size + unit_size, rest - head_size - unit_size)};

  const std::size_t count = (kSmallBytes + unit_size - 1) / unit_size;
  const Parser parse = kParsers[which];
  if (http::testing::PerByteGrowth(shape, count, kFirstFactor, parse) <= kSuspectGrowth) return 0;
  for (int look = 0; look < 2; ++look) {
    const double growth = http::testing::PerByteGrowth(shape, count, kSecondFactor, parse);
    if (growth <= kMostGrowth) return 0;
    std::fprintf(stderr, "%s: time per byte grew %.1f times from %zu to %zu units\n", kNames[which],
                 growth, count, count * kSecondFactor);
  }
  std::abort();
  return 0;
}
