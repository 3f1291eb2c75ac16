#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"

namespace smtp {

// One server reply: its three-digit code and the text of each of its lines.
struct Reply {
  int code = 0;
  std::vector<std::string> lines;

  // The lines joined by line feeds.
  std::string Text() const;
};

// Collects the lines of one reply: "250-first", "250-second", "250 last" (or a bare "250").
class ReplyReader {
 public:
  // Takes one line without its line end. True when it was the reply's last line; an error when
  // the line is no reply line, or its code differs from the earlier lines'.
  errors::Result<bool> Feed(std::string_view line);

  // The finished reply; the reader is empty again afterwards.
  Reply Take();

 private:
  Reply reply_;
};

}  // namespace smtp
