#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

// Tells whether anything below a directory may have changed, so that a lookup that found nothing
// can be answered again without asking the file system. A thread of its own reads the kernel's
// change notices and moves a generation number; asking for it costs one atomic load. A change is
// seen by the lookups that start after the thread has read its notice, microseconds after the
// system call that made it.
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
  std::optional<std::uint64_t> Generation() const;

 private:
  // The watch descriptor of the directory, or -1.
  int Watch(const std::string& directory);
  bool WatchTree(const std::string& directory);
  void ReadNotices();
  // Takes the notices that wait; false when changes can no longer be followed.
  bool Drain();

  int fd_ = -1;
  int stop_fd_ = -1;  // an eventfd that ends the thread
  int root_watch_ = -1;
  // The path of each watched directory, by its watch descriptor (a notice names only that);
  // used by the thread alone once it runs.
  std::unordered_map<int, std::string> paths_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> following_{false};
  std::thread thread_;
};

}  // namespace http
