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
  // A text of several lines (a database error with its position or DETAIL, a client library's
  // two-line message) stays one entry of one line: a line break inside is written as the two
  // characters "\n", so that no line of the log goes without the stamp and a reader of the log
  // never takes the rest of an entry for another one.
  if (text.ends_with('\n')) text.remove_suffix(1);
  for (char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else {
      line += c;
    }
  }
  line += '\n';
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
