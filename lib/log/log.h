#pragma once

#include <string_view>

// The process's line logger: every line goes to standard error as one write, prefixed with the
// local date and time ("YYYY/MM/DD HH:MM:SS ").
namespace logging {

// Writes one line. A trailing line feed is added unless the text already ends with one; a line
// feed or carriage return inside the text is written as "\n" or "\r" (backslash and letter), so
// that the entry stays one line.
void Line(std::string_view text);

// Writes one line and ends the process with exit status 1.
[[noreturn]] void Fatal(std::string_view text);

// The prefix for the current local time, without the trailing blank ("2024/03/05 14:07:09").
std::string_view FormatTimestamp(char (&buffer)[20]);

}  // namespace logging
