#include "http/file_cache.h"

#include <unistd.h>

#include <cerrno>

#include "http/http_date.h"

namespace http {
namespace {

// The whole content of an opened file, or nullopt when reading fails or the size changed.
std::optional<std::string> ReadWhole(OpenedFile& file) {
  std::string content(file.Size(), '\0');
  const int fd = file.Release();
  std::size_t done = 0;
  bool ok = true;
  while (done < content.size()) {
    const ssize_t n =
        ::pread(fd, content.data() + done, content.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return content;
}

}  // namespace

FileCache::Found FileCache::Find(std::string_view request_path) {
  const auto now = clock_();
  {
    std::shared_lock lock(mutex_);
    const auto it = entries_.find(request_path);
    if (it != entries_.end() && now < it->second.expires) return {it->second.file, std::nullopt};
  }
  std::optional<OpenedFile> opened = files_.Open(request_path);
  if (!opened) return {};
  if (opened->Size() > kLargest) return {nullptr, std::move(opened)};

  auto file = std::make_shared<CachedFile>();
  file->modified = opened->Modified();
  file->last_modified = FormatHttpDate(opened->Modified());
  file->content_type = ContentTypeFor(opened->RealPath());
  auto content = ReadWhole(*opened);
  if (!content) return {};
  file->content = std::move(*content);

  std::unique_lock lock(mutex_);
  if (entries_.size() >= kMaxEntries || bytes_ + file->content.size() > kMaxBytes) {
    entries_.clear();
    bytes_ = 0;
  }
  auto [it, inserted] = entries_.try_emplace(std::string(request_path));
  if (!inserted) bytes_ -= it->second.file->content.size();
  it->second = Entry{file, now + kKeepFor};
  bytes_ += file->content.size();
  return {std::move(file), std::nullopt};
}

}  // namespace http
