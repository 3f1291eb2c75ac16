/*
 * Runs the logger in a child process for each case and looks at what reached standard error and at
 * the exit status, so a call that ends its process does not end the test run. The cases on single
 * texts check just the shape of the date and time, which differ from run to run, and then compare
 * the text behind them. The case with threads cuts the output into lines by length instead.
 */
#include "log/log.h"

#include "support/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

std::pair<std::string, int> CaptureStderr(void (*fn)()) {
  auto outcome = support::process::RunInChild(fn);
  return {outcome.err, outcome.exit_status};
}

// The text of one logged line after its "YYYY/MM/DD HH:MM:SS " prefix, or nullopt when the line
// does not have that shape or does not end in exactly one line feed.
std::optional<std::string> TextAfterStamp(const std::string& line) {
  const std::string shape = "dddd/dd/dd dd:dd:dd ";
  // At least 21 bytes are needed: the 20 of the stamp and the line feed. With exactly 21 the
  // result is an empty text, not nullopt.
  if (line.size() < shape.size() + 1 || line.back() != '\n') return std::nullopt;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return std::nullopt;
  }
  std::string text = line.substr(shape.size(), line.size() - shape.size() - 1);
  if (text.find('\n') != std::string::npos) return std::nullopt;
  return text;
}

TEST(LogTest, LineHasTimestampPrefixAndOneLineFeed) {
  auto [out, status] = CaptureStderr([] {
    logging::Line("hello world");
    logging::Line("ends with newline\n");
  });
  EXPECT_EQ(status, 0);
  std::string first = out.substr(0, out.find('\n') + 1);
  EXPECT_EQ(TextAfterStamp(first), "hello world") << out;
  // Passes all the output after the first line, so a third line would leave a line feed inside the
  // text and fail the test.
  EXPECT_EQ(TextAfterStamp(out.substr(first.size())), "ends with newline") << out;
}

TEST(LogTest, ATextOfSeveralLinesStaysOneStampedLine) {
  auto [out, status] = CaptureStderr([] {
    logging::Line("ERROR:  duplicate key\nDETAIL:  Key (url)=(a) already exists.\n");
    logging::Line("server closed the connection\r\n\tThis probably means...\n\nlast");
  });
  EXPECT_EQ(status, 0);
  std::string first = out.substr(0, out.find('\n') + 1);
  EXPECT_EQ(TextAfterStamp(first), "ERROR:  duplicate key\\nDETAIL:  Key (url)=(a) already exists.")
      << out;
  EXPECT_EQ(TextAfterStamp(out.substr(first.size())),
            "server closed the connection\\r\\n\tThis probably means...\\n\\nlast")
      << out;
}

TEST(LogTest, FatalWritesOneLineAndExitsWithOne) {
  auto [out, status] = CaptureStderr([] { logging::Fatal("boom"); });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(TextAfterStamp(out), "boom") << out;
}

TEST(LogTest, LinesFromManyThreadsNeverInterleave) {
  auto [out, status] = CaptureStderr([] {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([t] {
        // Each thread repeats a letter of its own, 'a' to 'h', so a line mixed from two threads
        // holds two different letters.
        std::string text(1000, static_cast<char>('a' + t));
        for (int i = 0; i < 200; ++i) logging::Line(text);
      });
    }
    for (auto& th : threads) th.join();
  });
  EXPECT_EQ(status, 0);
  std::size_t lines = 0, pos = 0;
  while (pos < out.size()) {
    std::size_t end = out.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    std::string line = out.substr(pos, end - pos);
    // The stamp takes 19 characters and a blank; the line feed is already cut off.
    ASSERT_EQ(line.size(), 20u + 1000u);
    std::string body = line.substr(20);
    EXPECT_EQ(body.find_first_not_of(body[0]), std::string::npos) << "interleaved line";
    ++lines;
    pos = end + 1;
  }
  EXPECT_EQ(lines, 8u * 200u);
}

}  // namespace
