#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

// A body kept in memory can also be handed to the kernel as a file: the engine then sends it with
// sendfile(2), and the kernel gives the socket the file's pages by reference instead of copying
// the bytes from our memory into every answer.
namespace http {

// A sealed in-memory file (memfd) holding a copy of some bytes. Its seals forbid every change of
// size or content, by anyone holding the descriptor, so the pages the kernel is still sending are
// the bytes as they were written. Closed with the object.
//
// Descriptors are limited: a process holds at most Limit() of these at once (counted across the
// process), so that the bodies never take the descriptors that connections need. Beyond it, and
// when the kernel refuses, there is no file, and the body goes out from memory as it always could.
class BodyFile {
 public:
  // Bodies smaller than this go out from memory: below it, copying the bytes costs less than the
  // second system call and sendfile's work per page (a page-cache lookup, a reference, a pipe
  // slot). Measured per answer over loopback: a 14 KB page costs some 10 % more cycles and 4,500
  // more instructions from a file, a 20 KB page the same cycles, a 150 KB feed 20-25 % fewer
  // cycles and an 806 KB page 35-45 % fewer (with 60 % more instructions: the copy is few
  // instructions, but slow ones).
  static constexpr std::size_t kMinimumBytes = 32 * 1024;

  BodyFile() = default;
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;
  BodyFile(BodyFile&& other) noexcept;
  BodyFile& operator=(BodyFile&& other) noexcept;
  ~BodyFile();

  // A sealed file with exactly these bytes; an empty one (no descriptor) when the bytes are fewer
  // than kMinimumBytes, when Limit() files are open, or when making it fails.
  static BodyFile Of(std::string_view bytes);

  // The descriptor, or -1 when there is none.
  int Descriptor() const { return descriptor_; }

  // How many body files may be open at once: min(1024, an eighth of the process's descriptor
  // limit), read when the first file is made.
  static std::size_t Limit();
  // How many are open now.
  static std::size_t InUse();
  // Tests only: a different limit (0 puts back the one read from the process's limit).
  static void SetLimitForTesting(std::size_t limit);

 private:
  explicit BodyFile(int descriptor) : descriptor_(descriptor) {}
  void Close();

  int descriptor_ = -1;
};

// The body file of bytes that never change, made when it is first asked for and kept with them.
// The first caller makes it; callers that ask while it is being made get no file and send the
// bytes from memory meanwhile, rather than wait. Whether it was made or not, it is made once.
class LazyBodyFile {
 public:
  LazyBodyFile() = default;
  LazyBodyFile(const LazyBodyFile&) = delete;
  LazyBodyFile& operator=(const LazyBodyFile&) = delete;

  // The descriptor of bytes' file (the same bytes on every call), or -1 when there is none (yet).
  int For(std::string_view bytes) const;

 private:
  enum State : int { kUntried, kMaking, kDone };
  mutable std::atomic<int> state_{kUntried};
  mutable BodyFile file_;
};

}  // namespace http
