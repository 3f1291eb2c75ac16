// The bounds on what a chunked body leaves waiting in the read buffer, at their edges.
#include "http/chunk_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using http::kChunkLineLimit;

TEST(ChunkLimits, WaitingBytesAreBoundAtTheEdges) {
  const std::string line_start = "1;x=";
  const std::string longest_line = "1;" + std::string(kChunkLineLimit - 4, 'e') + "\r\n";
  const std::string trailer = "X-T: v\r\n";
  const struct {
    std::string name;
    std::string waiting;
    std::size_t trailer_limit;
    int status;  // 0: may grow further
  } cases[] = {
      {"nothing yet", "", 4096, 0},
      {"the previous chunk's line end only", "\r\n", 4096, 0},
      {"a line just begun", line_start, 4096, 0},
      {"a line one byte short of the limit",
       line_start + std::string(kChunkLineLimit - 1 - line_start.size(), 'e'), 4096, 0},
      {"a line at the limit without its end",
       line_start + std::string(kChunkLineLimit - line_start.size(), 'e'), 4096, 400},
      {"the same after the previous chunk's line end",
       "\r\n" + line_start + std::string(kChunkLineLimit - line_start.size(), 'e'), 4096, 400},
      {"the longest whole last-chunk line with trailers waiting", longest_line + trailer, 4096, 0},
      {"last chunk and trailers at the budget", "0\r\n" + std::string(4093, 't'), 4096, 0},
      {"last chunk and trailers over the budget", "0\r\n" + std::string(4094, 't'), 4096, 431},
      {"the budget counts after the previous chunk's line end",
       "\r\n0\r\n" + std::string(4093, 't'), 4096, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto problem = http::UnfinishedChunkProblem(c.waiting, c.trailer_limit);
    EXPECT_EQ(problem ? problem->status : 0, c.status);
  }
}

TEST(ChunkLimits, ExtensionsOfAWholeLine) {
  // With one digit of size and the line end, the extensions may have the rest of the line.
  EXPECT_FALSE(http::ChunkExtensionsTooLong(std::string(kChunkLineLimit - 3, 'e')));
  EXPECT_TRUE(http::ChunkExtensionsTooLong(std::string(kChunkLineLimit - 2, 'e')));
}

}  // namespace
