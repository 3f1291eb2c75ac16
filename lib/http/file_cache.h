#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "http/directory_watch.h"
#include "http/file_codings.h"
#include "http/static_files.h"

// The static files kept in memory. A file that was found is read whole and kept, under the request
// path that named it, for up to kKeepFor: a changed or removed file may be served in its old form
// for that long (as the static file server promises), and a popular file costs no system call at
// all. Paths that named nothing are remembered until anything in the directory changes (a
// DirectoryWatch tells), so a file that appears is served at once, and a page of the site, which
// passes here first, costs no file-system lookup either; files larger than kLargest are opened for
// every request and streamed instead. A text file is coded (gzip, brotli) as it enters the cache;
// when it enters again unchanged, its coded forms are taken over, so a file is compressed once per
// change of its content, not once per kKeepFor.
namespace http {

struct CachedFile {
  std::string content;
  std::chrono::system_clock::time_point modified;
  std::string last_modified;  // modified as an HTTP date
  std::string_view content_type;
  // Never null; shared with the entry of the same content before it, so that an unchanged
  // file is not compressed again when it re-enters the cache.
  std::shared_ptr<const FileCodings> codings;
};

class FileCache {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr std::chrono::seconds kKeepFor{10};
  static constexpr std::uint64_t kLargest = 1024 * 1024;
  // Paths are chosen by clients, and many spellings name one file: beyond this many entries or
  // bytes the whole cache starts afresh.
  static constexpr std::size_t kMaxEntries = 1024;
  static constexpr std::size_t kMaxBytes = 64 * 1024 * 1024;
  // Paths that name nothing are chosen by clients just as freely; they are kept apart, so that
  // a scan of made-up paths never pushes out the files.
  static constexpr std::size_t kMaxMissing = 4096;

  explicit FileCache(const StaticFiles& files, Clock clock = std::chrono::steady_clock::now)
      : files_(files), clock_(std::move(clock)), watch_(files.Root()) {}

  // What a request path names: a file in memory, or one opened for streaming (too large to keep),
  // or neither when nothing servable is there.
  struct Found {
    std::shared_ptr<const CachedFile> cached;
    std::optional<OpenedFile> opened;
  };
  Found Find(std::string_view request_path);

 private:
  struct Entry {
    std::shared_ptr<const CachedFile> file;
    std::chrono::steady_clock::time_point expires;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept {
      return std::hash<std::string_view>{}(key);
    }
  };

  void RememberMissing(std::string_view request_path, std::optional<std::uint64_t> generation);

  const StaticFiles& files_;
  Clock clock_;
  DirectoryWatch watch_;
  std::shared_mutex mutex_;
  std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
  std::size_t bytes_ = 0;
  // Each path that named nothing, with the watch's generation asked before that lookup.
  std::unordered_map<std::string, std::uint64_t, Hash, std::equal_to<>> missing_;
};

}  // namespace http
