#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "errors/errors.h"

// Uploaded pictures: recognised by their content, decoded once, written without metadata and with
// orientation applied, in a few widths, under names made from the content alone.
//
// Names (everything a page needs is derivable from the name, so pages never read the disk):
//   original  H-WxH0.ext   H: the first 32 hex digits of the SHA-256 of the uploaded bytes;
//                          W×H0: the size after orientation; ext: jpg, png, webp or gif (an
//                          AVIF upload is kept as WebP; avif names come from earlier uploads).
//   variants  H-w.webp for each w of naming.h's WebP widths narrower than W, H-w.ext for each of
//             its fallback widths narrower than W, and H-W.webp (no second file of the original's
//             type when the original is WebP already).
namespace images {

struct Limits {
  std::uint64_t max_bytes = 25u << 20;
  std::uint64_t max_pixels = 50'000'000;
  int max_side = 12000;
};

struct Variant {
  std::string name;
  int width = 0;
  int height = 0;
  std::string type;  // "image/webp", "image/jpeg", ...

  friend bool operator==(const Variant&, const Variant&) = default;
};

struct Stored {
  std::string original;
  int width = 0;
  int height = 0;
  std::vector<Variant> variants;  // narrowest first; for one width, the original's type first

  friend bool operator==(const Stored&, const Stored&) = default;
};

// Why Store refused or failed; the route answers with the status named here. Every refusal's text
// is a Russian sentence for the author.
enum class Errc {
  kNotAPicture = 1,  // 415: not JPEG, PNG, WebP, GIF or AVIF by its first bytes (SVG among them)
  kTooLarge,         // 413: more bytes than Limits::max_bytes
  kUndecodable,      // 422: damaged, truncated, or more pixels than the limits allow
  kStorage,          // 500: the media directory could not be written
};

const std::error_category& Category();
std::error_code make_error_code(Errc e);

// Recognises the content (magic bytes, then a full decode), applies orientation, strips metadata
// and writes the original and its variants into `dir` (created when missing). A name that exists
// already is left as it is: the same name always holds the same content. Nothing is left behind
// by a refusal or a failure. Safe to call from several threads at once.
errors::Result<Stored> Store(std::string_view bytes, const std::filesystem::path& dir,
                             const Limits& limits = {});

// Parses an original's name ("H-WxH0.ext") and lists its variants, from the name alone.
std::optional<Stored> Describe(std::string_view name);

// A file is written under a temporary name in `dir` and then linked to its own; a process that
// died in between left the temporary behind. This removes those last modified more than
// `older_than` ago (a younger one may be another instance's upload in flight, on a directory
// instances share) and answers how many went. Nothing else of the directory is touched.
inline constexpr std::chrono::minutes kStaleTemporaryAge{15};
std::size_t RemoveStaleTemporaries(const std::filesystem::path& dir,
                                   std::chrono::seconds older_than = kStaleTemporaryAge);

// Whether Describe lists variants of this width below the full one. Uploads stored before a
// width was added have no file of it.
bool IsVariantWidth(int width);

}  // namespace images

template <>
struct std::is_error_code_enum<images::Errc> : std::true_type {};
