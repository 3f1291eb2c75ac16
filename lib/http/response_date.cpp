#include "http/response_date.h"

#include <string>

#include "http/http_date.h"

namespace http {

std::string_view ResponseDate(std::chrono::system_clock::time_point now) {
  struct Cached {
    std::chrono::sys_seconds second{std::chrono::sys_seconds::min()};
    std::string text;
  };
  // Per thread: the I/O threads never wait for one another over it.
  thread_local Cached cached;
  const auto second = std::chrono::floor<std::chrono::seconds>(now);
  if (second != cached.second) {
    cached.text = FormatHttpDate(second);
    cached.second = second;
  }
  return cached.text;
}

}  // namespace http
