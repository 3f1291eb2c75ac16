#include "log/log.h"

#include <unistd.h>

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
  char stamp[20];
  std::string line(FormatTimestamp(stamp));
  line.reserve(line.size() + text.size() + 2);
  line += ' ';
  line += text;
  if (line.back() != '\n') line += '\n';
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
