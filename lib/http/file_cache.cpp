/*
 * Answers a request path from memory when it can and from disk otherwise. Find tries the unexpired
 * entries first, then the remembered misses, and only then opens, reads and codes the file, with
 * no lock held during that work. Lookups share the mutex and inserts take it alone, so two threads
 * may load the same path at once; the later insert replaces the earlier.
 */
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
    // Zero means the file ended before the size taken at opening; the break still reaches the
    // close below.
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

// What a file holds in memory: its content and its coded forms.
std::size_t BytesOf(const CachedFile& file) {
  return file.content.size() + file.codings->gzip.size() + file.codings->brotli.size();
}

}  // namespace

FileCache::Found FileCache::Find(std::string_view request_path) {
  const auto now = clock_();
  std::shared_ptr<const CachedFile> expired;
  {
    std::shared_lock lock(mutex_);
    const auto it = entries_.find(request_path);
    if (it != entries_.end()) {
      // An entry stored at second 0 is served at 9 and read again at 10; the old file then serves
      // only to lend its codings.
      if (now < it->second.expires) return {it->second.file, std::nullopt};
      expired = it->second.file;
    }
  }
  // Asked before the lookup, so that a change made while it runs leaves a different generation.
  const std::optional<std::uint64_t> generation = watch_.Generation();
  if (generation) {
    std::shared_lock lock(mutex_);
    const auto it = missing_.find(request_path);
    if (it != missing_.end() && it->second == *generation) return {};
  }
  std::optional<OpenedFile> opened = files_.Open(request_path);
  if (!opened) {
    RememberMissing(request_path, generation);
    return {};
  }
  if (opened->Size() > kLargest) return {nullptr, std::move(opened)};

  auto file = std::make_shared<CachedFile>();
  file->modified = opened->Modified();
  file->last_modified = FormatHttpDate(opened->Modified());
  file->content_type = ContentTypeFor(opened->RealPath());
  auto content = ReadWhole(*opened);
  // Not remembered as missing, so the next request tries the read again.
  if (!content) return {};
  file->content = std::move(*content);
  if (expired && expired->content == file->content && expired->content_type == file->content_type) {
    file->codings = expired->codings;
  } else {
    file->codings =
        std::make_shared<const FileCodings>(CodeFile(file->content_type, file->content));
  }

  std::unique_lock lock(mutex_);
  const std::size_t size = BytesOf(*file);
  // The new size counts in full even when it replaces an entry. Responses still holding a cleared
  // file keep it alive through their shared_ptr.
  if (entries_.size() >= kMaxEntries || bytes_ + size > kMaxBytes) {
    entries_.clear();
    bytes_ = 0;
  }
  auto [it, inserted] = entries_.try_emplace(std::string(request_path));
  // Must precede the assignment, which drops the old file: replacing 300 bytes with 500 raises
  // bytes_ by 200.
  if (!inserted) bytes_ -= BytesOf(*it->second.file);
  it->second = Entry{file, now + kKeepFor};
  bytes_ += size;
  return {std::move(file), std::nullopt};
}

void FileCache::RememberMissing(std::string_view request_path,
                                std::optional<std::uint64_t> generation) {
  // Without a generation nothing could later tell that this miss is out of date.
  if (!generation) return;
  std::unique_lock lock(mutex_);
  if (missing_.size() >= kMaxMissing) missing_.clear();
  const auto [it, inserted] = missing_.try_emplace(std::string(request_path), *generation);
  if (!inserted) it->second = *generation;
}

}  // namespace http
