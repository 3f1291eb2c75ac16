/*
 * Checks SMTP reply lines one by one and gathers them into a Reply. Feed is called until it
 * returns true, then Take hands the reply over. Feed makes all its checks before its first change,
 * so a refused line leaves the collected ones as they were.
 */
#include "smtp/reply.h"

#include <utility>

namespace smtp {
namespace {

// More lines than any real server sends in one reply; a server that keeps going is broken.
constexpr std::size_t kMaxLines = 256;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string Reply::Text() const {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

errors::Result<bool> ReplyReader::Feed(std::string_view line) {
  if (line.size() < 3 || !IsDigit(line[0]) || !IsDigit(line[1]) || !IsDigit(line[2]) ||
      line[0] < '2' || line[0] > '5' || (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
    return errors::Fail("smtp: malformed reply line: " + std::string(line.substr(0, 64)));
  }
  const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  if (!reply_.lines.empty() && code != reply_.code) {
    return errors::Fail("smtp: reply lines with different codes");
  }
  if (reply_.lines.size() >= kMaxLines) return errors::Fail("smtp: reply has too many lines");
  reply_.code = code;
  reply_.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
  // The size test comes first because a bare "250" has no fourth character to look at.
  return line.size() == 3 || line[3] == ' ';
}

// The exchange also resets the code to 0.
Reply ReplyReader::Take() { return std::exchange(reply_, Reply{}); }

}  // namespace smtp
