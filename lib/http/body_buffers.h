#pragma once

#include <string>

// Response bodies are reused. The engine hands every body it has sent back here, and code that
// builds a body (the views rendering a page) takes its buffer from here: a busy thread keeps a few
// warm buffers instead of asking the allocator, and for large pages the kernel, for fresh memory on
// every request. Buffers are kept per thread, at most 64 of them and 16 MiB in all, none larger
// than kLargestKept.
namespace http {

inline constexpr std::size_t kLargestKept = 4 * 1024 * 1024;

// An empty buffer, with the capacity of an earlier body when this thread has one kept.
std::string TakeBodyBuffer();

// Keeps the buffer's memory for a later TakeBodyBuffer on this thread, or frees it.
void ReturnBodyBuffer(std::string buffer);

}  // namespace http
