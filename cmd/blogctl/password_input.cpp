/*
 * Reads one password line from standard input, whether typed or piped. Only a terminal gets the
 * prompt and an EchoOff guard, whose scope ends right after the read, so echo is back before the
 * line is checked.
 */
#include "cmd/blogctl/password_input.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace blogctl {
namespace {

// Turns terminal echo off for its lifetime and restores the previous mode afterwards, also when
// reading fails.
class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) {
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
      // The Enter that ended the input was not echoed either, so the cursor is still on the
      // prompt's line.
      std::fputc('\n', stderr);
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

errors::Result<std::string> ReadPassword(const char* prompt) {
  std::string line;
  bool ok;
  if (isatty(STDIN_FILENO)) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    EchoOff quiet;
    ok = static_cast<bool>(std::getline(std::cin, line));
  } else {
    ok = static_cast<bool>(std::getline(std::cin, line));
  }
  if (!ok && line.empty()) return errors::Fail("no password on standard input");
  // Input with CRLF line ends leaves a '\r' behind; a line of only that becomes empty, hence the
  // check after it.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return errors::Fail("the password must not be empty");
  return line;
}

}  // namespace blogctl
