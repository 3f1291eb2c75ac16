/*
 * Reuses freed read buffers through a small store per thread, which needs no lock. A block freed
 * on another thread than the one that allocated it joins the store of the freeing thread.
 */
#include "http/read_buffer.h"

#include <array>
#include <new>

namespace http {
namespace {

struct KeptBlocks {
  struct Block {
    char* data = nullptr;
    std::size_t size = 0;
  };
  std::array<Block, kReadBlocksKept> blocks;
  std::size_t count = 0;

  ~KeptBlocks() {
    for (std::size_t i = 0; i < count; ++i) ::operator delete(blocks[i].data);
  }
};

KeptBlocks& ThisThread() {
  thread_local KeptBlocks kept;
  return kept;
}

}  // namespace

char* ReadBlockAllocator::allocate(std::size_t size) {
  KeptBlocks& kept = ThisThread();
  for (std::size_t i = kept.count; i-- > 0;) {
    if (kept.blocks[i].size != size) continue;
    char* block = kept.blocks[i].data;
    // The last block fills the gap, so the first count slots remain the used ones.
    kept.blocks[i] = kept.blocks[--kept.count];
    return block;
  }
  return static_cast<char*>(::operator new(size));
}

void ReadBlockAllocator::deallocate(char* block, std::size_t size) noexcept {
  KeptBlocks& kept = ThisThread();
  if (size > kLargestReadBlock || kept.count == kReadBlocksKept) {
    ::operator delete(block);
    return;
  }
  kept.blocks[kept.count++] = {block, size};
}

}  // namespace http
