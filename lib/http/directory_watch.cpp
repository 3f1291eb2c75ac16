#include "http/directory_watch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace http {
namespace {

// Everything that can turn a name that served nothing into one that serves a file: a name
// appearing (created, moved in, a link made), one going (a directory or link in the way), a
// permission or owner changing, and the watched directory itself going away.
constexpr std::uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                  IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

DirectoryWatch::DirectoryWatch(const std::string& root) {
  if (root.empty()) return;
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd_ < 0 || stop_fd_ < 0) return;
  root_watch_ = Watch(root);
  if (root_watch_ < 0 || !WatchTree(root)) return;
  following_ = true;
  thread_ = std::thread([this] { ReadNotices(); });
}

DirectoryWatch::~DirectoryWatch() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_fd_, &one, sizeof one);
    thread_.join();
  }
  if (fd_ >= 0) ::close(fd_);
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

std::optional<std::uint64_t> DirectoryWatch::Generation() const {
  // The generation is read first: a change the thread has taken in by the time following_ is
  // read cannot hide behind a generation read after it.
  const std::uint64_t generation = generation_.load(std::memory_order_acquire);
  if (!following_.load(std::memory_order_acquire)) return std::nullopt;
  return generation;
}

int DirectoryWatch::Watch(const std::string& directory) {
  const int watch = ::inotify_add_watch(fd_, directory.c_str(), kEvents);
  if (watch >= 0) paths_[watch] = directory;
  return watch;
}

// Adds a watch for every directory below `directory` (its own is added by the caller). Links are
// not followed: what they lead to is outside the tree or watched where it lies.
bool DirectoryWatch::WatchTree(const std::string& directory) {
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(directory,
                                                   std::filesystem::directory_options::none, ec);
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_directory(ec) || it->is_symlink(ec)) continue;
    if (Watch(it->path().string()) < 0) return false;
  }
  return !ec;
}

void DirectoryWatch::ReadNotices() {
  pollfd waits[2] = {{fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(waits, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (waits[1].revents & POLLIN)) return;
    if (!Drain()) {
      following_.store(false, std::memory_order_release);
      return;
    }
  }
}

bool DirectoryWatch::Drain() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN: nothing waits. Anything else means notices can no longer be read.
    if (n < 0) return errno == EAGAIN;
    if (n == 0) return false;
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if (event.mask & IN_Q_OVERFLOW) return false;
      if (event.wd == root_watch_ && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
        return false;
      }
      // A directory renamed keeps its watch but not its path, nor the paths below it: rather
      // than follow names that may be wrong, changes stop being followed.
      if ((event.mask & IN_ISDIR) && (event.mask & IN_MOVED_FROM)) return false;
      if (event.mask & IN_IGNORED) paths_.erase(event.wd);
      // A directory that appears gets a watch, and so does every directory already inside it
      // (made before the watch was in place); the files among them are found by the next lookup.
      if ((event.mask & IN_ISDIR) && (event.mask & (IN_CREATE | IN_MOVED_TO)) && event.len > 0) {
        const auto parent = paths_.find(event.wd);
        if (parent == paths_.end()) continue;  // a directory removed meanwhile
        const std::string directory = parent->second + "/" + name;
        if (Watch(directory) < 0 || !WatchTree(directory)) return false;
      }
    }
    // Moved once the new directories are watched: a lookup that sees the new generation also
    // has their changes followed.
    generation_.fetch_add(1, std::memory_order_release);
  }
}

}  // namespace http
