#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

// Tells whether anything below a directory may have changed, so that a lookup that found nothing
// can be answered again without asking the file system. The kernel queues a change notice in the
// system call that makes the change, and every question drains that queue first: a file created
// before a question is always seen by it.
namespace http {

class DirectoryWatch {
 public:
  // Watches `root` and every directory below it (new ones too, as they appear). An empty root,
  // or one that cannot be watched whole, gives a watch that cannot follow changes.
  explicit DirectoryWatch(const std::string& root);
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // A number that is different after any change below the directory (a name created, removed or
  // renamed, attributes changed), or nullopt when changes cannot be followed: no notices from
  // the kernel, a directory that could not be watched, notices lost to an overflow, or the root
  // itself removed or moved. Once nullopt, always nullopt.
  std::optional<std::uint64_t> Generation();

 private:
  // The watch descriptor of the directory, or -1.
  int Watch(const std::string& directory);
  bool WatchTree(const std::string& directory);
  void Drain();

  std::mutex mutex_;
  // The path of each watched directory, by its watch descriptor: a notice names only that.
  std::unordered_map<int, std::string> paths_;
  int fd_ = -1;
  int root_watch_ = -1;
  std::uint64_t generation_ = 0;
  bool following_ = false;
};

}  // namespace http
