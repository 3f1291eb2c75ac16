#include "internal/services/media/file_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "http/error.h"
#include "http/static_files.h"
#include "internal/services/media/names.h"

namespace media {
namespace {

// The whole content of a regular file; nullopt when there is none by that name (or it cannot be
// read). The name is one the library writes, so it cannot leave the directory.
std::optional<std::string> ReadStored(const std::filesystem::path& path) {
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

errors::Status NotFound(const http::Context& ctx) {
  return errors::Fail(http::FrameworkError(
      404, "Cannot " + std::string(ctx.MethodName()) + " " + std::string(ctx.Path())));
}

}  // namespace

http::Handler FileHandler(std::filesystem::path directory) {
  return [directory = std::move(directory)](http::Context& ctx) -> errors::Status {
    const std::string_view name = ctx.Param("name");
    if (!IsStoredName(name)) return NotFound(ctx);
    std::optional<std::string> content = ReadStored(directory / std::string(name));
    if (!content) return NotFound(ctx);
    ctx.SetHeader("Cache-Control", kCacheControl);
    // Served as what its extension says, which the library chose from the decoded content.
    ctx.SetHeader("X-Content-Type-Options", "nosniff");
    ctx.SetBody(std::move(*content), http::ContentTypeFor(name));
    return {};
  };
}

}  // namespace media
