#pragma once

// Test support: the descriptors this process holds, and what a file behind one holds, for tests
// of code that makes files and must close them.
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace http::testing {

inline std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// The whole content of the file behind descriptor, read from its start.
inline std::string FileContents(int descriptor) {
  std::string read(1 << 20, '\0');
  std::string all;
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(descriptor, read.data(), read.size(), offset);
    if (n <= 0) return all;
    all.append(read.data(), static_cast<std::size_t>(n));
    offset += n;
  }
}

}  // namespace http::testing
