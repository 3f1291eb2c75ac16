#include "http/chunk_limits.h"

namespace http {

std::optional<ChunkProblem> UnfinishedChunkProblem(std::string_view waiting,
                                                   std::size_t trailer_limit) {
  // The line end of the previous chunk's data stays in the buffer with the next line.
  if (waiting.starts_with("\r\n")) waiting.remove_prefix(2);
  const std::string_view line_start = waiting.substr(0, kChunkLineLimit);
  if (line_start.find("\r\n") == std::string_view::npos) {
    if (waiting.size() >= kChunkLineLimit) return ChunkProblem{400, "chunk-size line too long"};
    return std::nullopt;
  }
  // A whole line still waiting is the last chunk's: the parser holds it until the trailer
  // section has ended too.
  if (waiting.size() > trailer_limit) {
    return ChunkProblem{431, "Request Header Fields Too Large"};
  }
  return std::nullopt;
}

bool ChunkExtensionsTooLong(std::string_view extensions) {
  // At least one digit of size and the line end beside them.
  return extensions.size() + 3 > kChunkLineLimit;
}

}  // namespace http
