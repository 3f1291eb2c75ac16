#include "internal/services/media/file_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <optional>
#include <string>
#include <system_error>

#include "http/error.h"
#include "http/static_files.h"
#include "images/images.h"
#include "internal/services/media/names.h"

namespace media {
namespace {

namespace fs = std::filesystem;

// The whole content of a regular file; nullopt when there is none by that name (or it cannot be
// read). The name is one the library writes, so it cannot leave the directory.
std::optional<std::string> ReadStored(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> content;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (done == bytes.size()) content = std::move(bytes);
  }
  ::close(fd);
  return content;
}

// The width a stored name gives its file: the number after the hash.
int WidthOf(std::string_view name) {
  std::string_view digits = name.substr(name.find('-') + 1);
  int width = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), width);
  return width;
}

std::string_view ExtensionOf(std::string_view name) { return name.substr(name.rfind('.')); }

// The file that stands in for a variant an older upload has no file of (pages name every width
// made today, whatever the picture's age): of the picture's files of the same type, the
// narrowest that is at least as wide, else the widest. The browser scales it to the width it
// asked for. Only widths pages may name are looked for, so other names cost no listing.
std::optional<std::string> StandIn(const fs::path& directory, std::string_view name) {
  if (IsOriginalName(name) || !images::IsVariantWidth(WidthOf(name))) return std::nullopt;
  const std::string_view hash = *HashOf(name);
  const int wanted = WidthOf(name);
  std::optional<std::string> covering;  // the narrowest at least as wide
  std::optional<std::string> widest;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    if (HashOf(candidate) != hash || ExtensionOf(candidate) != ExtensionOf(name)) continue;
    // As served: a link is no stored file, whatever it points to.
    if (!fs::is_regular_file(it->symlink_status(ec))) continue;
    const int width = WidthOf(candidate);
    if (width >= wanted && (!covering || width < WidthOf(*covering))) covering = candidate;
    if (!widest || width > WidthOf(*widest)) widest = candidate;
  }
  return covering ? covering : widest;
}

errors::Status NotFound(const http::Context& ctx) {
  return errors::Fail(http::FrameworkError(
      404, "Cannot " + std::string(ctx.MethodName()) + " " + std::string(ctx.Path())));
}

}  // namespace

http::Handler FileHandler(fs::path directory) {
  return [directory = std::move(directory)](http::Context& ctx) -> errors::Status {
    const std::string_view name = ctx.Param("name");
    if (!IsStoredName(name)) return NotFound(ctx);
    const char* cache_control = kCacheControl;
    std::optional<std::string> content = ReadStored(directory / std::string(name));
    if (!content) {
      std::optional<std::string> stand_in = StandIn(directory, name);
      if (stand_in) content = ReadStored(directory / *stand_in);
      if (!content) return NotFound(ctx);
      // Should the missing width be made one day, the name gets its own file.
      cache_control = kStandInCacheControl;
    }
    ctx.SetHeader("Cache-Control", cache_control);
    // Served as what its extension says, which the library chose from the decoded content.
    ctx.SetHeader("X-Content-Type-Options", "nosniff");
    ctx.SetBody(std::move(*content), http::ContentTypeFor(name));
    return {};
  };
}

}  // namespace media
