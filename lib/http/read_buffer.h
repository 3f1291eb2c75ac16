#pragma once

// Internal to the framework: the memory of connections' read buffers.
#include <cstddef>

#include <boost/beast/core/flat_buffer.hpp>

namespace http {

// An idle connection frees its read buffer and makes it again for its next request, so each
// request of a keep-alive connection would cost a large allocation and its release. The blocks
// are kept instead: each thread keeps a few freed ones (kept by their exact size, at most
// kReadBlocksKept of at most kLargestReadBlock bytes) for the next connection of its loop that
// asks for the same size, which is almost always the header limit.
inline constexpr std::size_t kReadBlocksKept = 16;
inline constexpr std::size_t kLargestReadBlock = 64 * 1024;

class ReadBlockAllocator {
 public:
  using value_type = char;
  template <class U>
  struct rebind {
    static_assert(sizeof(U) == 1, "read buffers are bytes");
    using other = ReadBlockAllocator;
  };

  char* allocate(std::size_t size);
  void deallocate(char* block, std::size_t size) noexcept;
  bool operator==(const ReadBlockAllocator&) const { return true; }
};

using ReadBuffer = boost::beast::basic_flat_buffer<ReadBlockAllocator>;

}  // namespace http
