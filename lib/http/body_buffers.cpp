#include "http/body_buffers.h"

#include <array>
#include <utility>

namespace http {
namespace {

// A thread has as many pages in flight as it has connections writing one, and a large page takes
// several turns of the loop to leave: enough buffers are kept for that, bounded by their bytes.
constexpr std::size_t kKeptPerThread = 64;
constexpr std::size_t kKeptBytesPerThread = 16 * 1024 * 1024;

struct Kept {
  std::array<std::string, kKeptPerThread> buffers;
  std::size_t count = 0;
  std::size_t bytes = 0;
};

Kept& ThisThread() {
  thread_local Kept kept;
  return kept;
}

}  // namespace

std::string TakeBodyBuffer() {
  Kept& kept = ThisThread();
  if (kept.count == 0) return {};
  std::string buffer = std::move(kept.buffers[--kept.count]);
  kept.bytes -= buffer.capacity();
  buffer.clear();
  return buffer;
}

void ReturnBodyBuffer(std::string buffer) {
  Kept& kept = ThisThread();
  const std::size_t capacity = buffer.capacity();
  if (capacity > kLargestKept || kept.count == kKeptPerThread ||
      kept.bytes + capacity > kKeptBytesPerThread) {
    return;
  }
  kept.bytes += capacity;
  kept.buffers[kept.count++] = std::move(buffer);
}

}  // namespace http
