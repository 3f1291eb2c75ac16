/*
 * Encodes a message in one pass, with line_start deciding both dot doubling and the closing CRLF.
 */
#include "smtp/data.h"

namespace smtp {

std::string EncodeData(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 16 + 5);
  bool line_start = true;
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    if (c == '\r' || c == '\n') {
      // Consumes the LF of a pair; otherwise CRLF would come out as two line ends.
      if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
      out += "\r\n";
      line_start = true;
      continue;
    }
    if (line_start && c == '.') out += '.';
    out += c;
    line_start = false;
  }
  // Skipped for an empty message, which yields just ".\r\n".
  if (!line_start) out += "\r\n";
  out += ".\r\n";
  return out;
}

}  // namespace smtp
