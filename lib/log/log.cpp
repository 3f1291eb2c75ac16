#include "log/log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace logging {

std::string_view FormatTimestamp(char (&buffer)[20]) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::size_t n = std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S", &local);
  return {buffer, n};
}

void Line(std::string_view text) {
  char buffer[20];
  const std::string_view stamp = FormatTimestamp(buffer);
  // A text of several lines (a database error with its DETAIL, a client library's two-line
  // message) gives as many lines, each with the stamp, so that no line of the log goes without.
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::string line;
  line.reserve(text.size() + stamp.size() + 2);
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    line.append(stamp).append(1, ' ').append(text.substr(start, end - start)).append(1, '\n');
    if (end == text.size()) break;
    start = end + 1;
  }
  // One write(2) per line: the kernel keeps concurrent writes to the same descriptor whole, so
  // lines from several threads never interleave. Short writes (a pipe that is nearly full) are
  // finished in a loop.
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

void Fatal(std::string_view text) {
  Line(text);
  std::_Exit(1);
}

}  // namespace logging
