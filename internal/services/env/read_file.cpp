/*
 * Reads a whole file into a string with POSIX calls. The opened descriptor goes straight to an
 * owner that closes it on each return path, and the content grows chunk by chunk until a read
 * reports the end; a failed open or read becomes an error built from errno.
 */
#include "internal/services/env/read_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace env {
namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }

 private:
  int fd_;
};

// "open PATH: no such file or directory": the system's message in lower case, as error texts
// continue a sentence.
errors::Error SystemError(const char* step, const std::string& path, int error_number) {
  std::string reason = std::generic_category().message(error_number);
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
  return errors::Error(std::string(step) + " " + path + ": " + reason);
}

}  // namespace

errors::Result<std::string> ReadFile(const std::string& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) return errors::Fail(SystemError("open", path, errno));
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = ::read(file.Get(), buffer, sizeof buffer);
    if (n < 0) {
      // A signal that interrupts the read before data arrives is no failure, so the same read is
      // tried again.
      if (errno == EINTR) continue;
      return errors::Fail(SystemError("read", path, errno));
    }
    // Zero bytes means end of file; an empty file gives an empty string.
    if (n == 0) return content;
    content.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace env
