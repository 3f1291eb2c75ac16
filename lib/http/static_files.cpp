/*
 * Maps a request path to a regular file below one root directory and opens it. Resolve decodes the
 * path, joins it to the root segment by segment and drops missing names with one stat; Inside then
 * follows symbolic links and compares the real path with the root. Open starts from that result
 * and takes size and time from the descriptor itself. The constructor fixes the root, and an empty
 * root makes Resolve refuse every path. Content types are looked up separately, by name alone.
 */
#include "http/static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <utility>

#include "http/text.h"
#include "http/url_encoding.h"

namespace http {
namespace {

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};

// Raise the size with each added row: too many initializers do not compile, and too few leave
// blank entries at the end.
constexpr std::array<TypeByExtension, 28> kTypes = {{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"txt", "text/plain; charset=utf-8"},
    {"xml", "text/xml; charset=utf-8"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mp3", "audio/mpeg"},
    {"wasm", "application/wasm"},
}};

// realpath fails for a path that does not exist, so nullopt covers that case too. It needs a
// buffer of PATH_MAX bytes.
std::optional<std::string> RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return std::nullopt;
  return std::string(buffer);
}

}  // namespace

std::string_view ContentTypeFor(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  // Only the last segment is searched, so "/v1.2/readme" has no extension; "a.tar.gz" yields "gz".
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = name.substr(dot + 1);
    for (const auto& entry : kTypes) {
      if (text::EqualsNoCase(entry.extension, extension)) return entry.type;
    }
  }
  return "application/octet-stream";
}

OpenedFile::OpenedFile(int fd, std::uint64_t size, std::chrono::system_clock::time_point modified,
                       std::string real_path)
    : fd_(fd), size_(size), modified_(modified), real_path_(std::move(real_path)) {}

// The source keeps -1, so its destructor does not close the descriptor that now belongs here.
OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      modified_(other.modified_),
      real_path_(std::move(other.real_path_)) {}

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

int OpenedFile::Release() { return std::exchange(fd_, -1); }

StaticFiles::StaticFiles(const std::string& directory) {
  struct stat info {};
  if (auto real = RealPath(directory);
      real && ::stat(real->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    root_ = std::move(*real);
  }
}

std::optional<std::string> StaticFiles::Inside(const std::string& path) const {
  auto real = RealPath(path);
  if (!real) return std::nullopt;
  if (*real == root_) return real;
  // The separator test keeps siblings out: with root "/srv/web", "/srv/web-secret/a" starts with
  // the root but has "-" where "/" must stand. The size test comes first so that the index is in
  // range.
  if (real->size() > root_.size() && real->starts_with(root_) && (*real)[root_.size()] == '/') {
    return real;
  }
  // The root itself may be "/", whose children start with "/" but not with "//".
  if (root_ == "/") return real;
  return std::nullopt;
}

std::optional<std::string> StaticFiles::Resolve(std::string_view request_path) const {
  if (root_.empty()) return std::nullopt;
  // Every page request passes here first, so the common case makes no copies: a path without
  // escapes is its own decoded form, and the joined path is built in a buffer this thread keeps.
  std::string decoded_copy;
  if (request_path.find('%') != std::string_view::npos) {
    // Decoding comes before splitting, so "%2e%2e" meets the ".." check and "%2f" acts as a
    // separator. It runs once: "%252e" becomes the literal text "%2e".
    decoded_copy = PercentDecode(request_path, false);
  }
  const std::string_view decoded = request_path.find('%') != std::string_view::npos
                                       ? std::string_view(decoded_copy)
                                       : request_path;
  // A NUL would end the C string given to stat early, and "/style.css%00.txt" would name
  // style.css.
  if (decoded.find('\0') != std::string_view::npos ||
      decoded.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  thread_local std::string joined;
  joined.assign(root_);
  std::string_view rest = decoded;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // "/./sub//page.txt" splits into "", ".", "sub", "" and "page.txt", which joins as the root
    // plus "/sub/page.txt".
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") return std::nullopt;
    joined += '/';
    joined += segment;
  }
  // Most requests that reach this point name no file at all (every page of the site passes here
  // first), and one stat tells that; resolving links and checking the containment only matter
  // for a path that exists.
  struct stat info {};
  if (::stat(joined.c_str(), &info) != 0) return std::nullopt;
  if (S_ISDIR(info.st_mode)) {
    // The index is only probed here. The buffer is cut back to the directory, so Inside checks
    // that first and the index after it.
    const std::size_t length = joined.size();
    joined += "/index.html";
    const bool has_index = ::stat(joined.c_str(), &info) == 0;
    joined.resize(length);
    if (!has_index) return std::nullopt;
  }
  auto real = Inside(joined);
  if (!real) return std::nullopt;
  // After the probe `info` may describe the index, so the resolved path needs its own stat.
  if (::stat(real->c_str(), &info) != 0) return std::nullopt;
  if (S_ISDIR(info.st_mode)) {
    // The index may itself be a link leading out, so it passes through Inside as well.
    real = Inside(*real + "/index.html");
    if (!real || ::stat(real->c_str(), &info) != 0) return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return real;
}

std::optional<OpenedFile> StaticFiles::Open(std::string_view request_path) const {
  auto real = Resolve(request_path);
  if (!real) return std::nullopt;
  // The resolved path has no links left; O_NOFOLLOW refuses one swapped in since.
  const int fd = ::open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  // From here `file` owns the descriptor, and the failing return below closes it.
  OpenedFile file(fd, 0, {}, std::move(*real));
  struct stat info {};
  // The path may name something else by now, so the opened descriptor is checked again. O_NONBLOCK
  // kept open from waiting on a FIFO, which is refused here.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto modified =
      std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtim.tv_sec));
  // Release leaves -1 in `file`, so only the returned object closes the descriptor.
  return OpenedFile(file.Release(), static_cast<std::uint64_t>(info.st_size), modified,
                    std::string(file.RealPath()));
}

}  // namespace http
