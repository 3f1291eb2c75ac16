#include "support/process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A command that exits without reading its input must fail on its own, not take the test binary
// down with SIGPIPE: more input than a pipe holds makes the write meet the closed pipe.
TEST(SupportProcess, ChildThatIgnoresItsInputEndsNormally) {
  support::process::Options options;
  options.input = std::string(4 * 1024 * 1024, 'x');
  for (int i = 0; i < 3; ++i) {
    auto outcome = support::process::Run({"/bin/sh", "-c", "exit 3"}, options);
    EXPECT_EQ(outcome.exit_status, 3);
  }
  auto read = support::process::Run({"/bin/sh", "-c", "wc -c"}, options);
  EXPECT_EQ(read.exit_status, 0);
  EXPECT_EQ(std::stoul(read.out), options.input.size());
}

}  // namespace
