#pragma once

// Internal to the framework: bounds on the parts of a chunked request body that the parser keeps
// whole in the read buffer until they end: a chunk-size line, and the last chunk's line with the
// trailer section after it. Without them a client could fill the buffer without end by never
// ending a line.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// The longest chunk-size line (the size, its extensions, the line end), and so the longest
// extensions. Clients send no extensions at all; this leaves room for any size and a few.
inline constexpr std::size_t kChunkLineLimit = 256;

struct ChunkProblem {
  int status = 400;  // 400 for a chunk-size line, 431 for the trailer section
  std::string text;
};

// Checks the bytes of a chunked body that the parser has left in the read buffer because they do
// not end yet: the start of a chunk-size line, or the last chunk's line with the trailer section
// after it, which together may have `trailer_limit` bytes. Says why they may not grow any further,
// or nullopt while they may. Looks at no more than kChunkLineLimit bytes, so that checking after
// every read of a trickled trailer section stays linear.
std::optional<ChunkProblem> UnfinishedChunkProblem(std::string_view waiting,
                                                   std::size_t trailer_limit);

// The same bound for a chunk-size line that arrived whole: its extensions, as the parser gives
// them, must leave the line within kChunkLineLimit.
bool ChunkExtensionsTooLong(std::string_view extensions);

}  // namespace http
