#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Files served from one directory. A request path is percent-decoded and resolved below the
// directory; a path with a ".." segment, a backslash or a NUL names nothing, and so does any
// path whose real location (symbolic links followed) lies outside the directory. A directory
// stands for its "index.html"; there are no listings.
namespace http {

// Content type by file extension (without case); "application/octet-stream" when unknown.
std::string_view ContentTypeFor(std::string_view path);

// An open regular file; closes its descriptor.
class OpenedFile {
 public:
  OpenedFile(int fd, std::uint64_t size, std::chrono::system_clock::time_point modified,
             std::string real_path);
  OpenedFile(OpenedFile&& other) noexcept;
  OpenedFile& operator=(OpenedFile&&) = delete;
  OpenedFile(const OpenedFile&) = delete;
  ~OpenedFile();

  // Hands the descriptor over; the caller closes it.
  int Release();
  std::uint64_t Size() const { return size_; }
  std::chrono::system_clock::time_point Modified() const { return modified_; }
  const std::string& RealPath() const { return real_path_; }

 private:
  int fd_;
  std::uint64_t size_;
  std::chrono::system_clock::time_point modified_;
  std::string real_path_;
};

class StaticFiles {
 public:
  // `directory` is resolved once, here; a directory that does not exist serves nothing.
  explicit StaticFiles(const std::string& directory);

  const std::string& Root() const { return root_; }

  // The real path of the file a request path names, without opening it; nullopt when the path
  // names nothing servable.
  std::optional<std::string> Resolve(std::string_view request_path) const;

  // Resolves and opens the file; nullopt when nothing servable is there.
  std::optional<OpenedFile> Open(std::string_view request_path) const;

 private:
  std::optional<std::string> Inside(const std::string& path) const;
  std::string root_;  // real path of the directory; empty when it could not be resolved
};

}  // namespace http
