#include "http/body_buffers.h"

#include <array>
#include <utility>

namespace http {
namespace {

constexpr std::size_t kKeptPerThread = 4;

struct Kept {
  std::array<std::string, kKeptPerThread> buffers;
  std::size_t count = 0;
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
  buffer.clear();
  return buffer;
}

void ReturnBodyBuffer(std::string buffer) {
  Kept& kept = ThisThread();
  if (buffer.capacity() > kLargestKept || kept.count == kKeptPerThread) return;
  kept.buffers[kept.count++] = std::move(buffer);
}

}  // namespace http
