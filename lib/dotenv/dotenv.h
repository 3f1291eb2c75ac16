#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "errors/errors.h"

// The dotenv file format: one KEY=VALUE setting per line, with comments, single and double
// quotes, multi-line quoted values and $NAME expansion.
namespace dotenv {

// The value of an environment variable, or nothing when it is unset. Parsing takes it as a
// parameter so that callers choose where variables come from: the process environment in the
// server, a table of their own in tests.
using Lookup = std::function<std::optional<std::string>(const std::string& name)>;

// The lookup over this process's own environment.
std::optional<std::string> ProcessEnvironment(const std::string& name);

struct Entry {
  std::string key;
  std::string value;
};

// The settings of one file. Keys compare without regard to ASCII case; entries keep the order in
// which their keys first appeared.
class Values {
 public:
  // The value of key in any case, or null.
  const std::string* Find(std::string_view key) const;
  // Sets key. A key already present in any case keeps its place and takes the new spelling and
  // value: the later line of a file wins.
  void Set(std::string key, std::string value);

  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> index_;  // lower-case key -> position
};

// Parses a whole file. The rules:
//  - a UTF-8 byte-order mark at the start is skipped; lines end with LF, CRLF or CR;
//  - lines are trimmed; empty lines and lines starting with "#" are ignored;
//  - a setting is KEY=VALUE (blanks around "=" allowed) or "KEY: VALUE" (the colon needs white
//    space after it), optionally preceded by "export "; keys are letters, digits, "_" and ".";
//  - "export KEY" on its own is accepted when an earlier line set KEY;
//  - 'single quotes' are literal; "double quotes" turn \n and \r into LF and CR, keep "$" after a
//    backslash and drop a backslash before anything else; a quoted value may run over several
//    lines and may be followed by a "#" comment; it ends at the first quote that only blanks or
//    a comment follow, and a line whose quotes are all followed by other text is malformed;
//  - an unquoted value ends at the first "#" and is trimmed;
//  - in unquoted and double-quoted values $NAME and ${NAME} (NAME of A-Z, 0-9 and "_") become
//    the environment variable NAME if it is set, else the value of an earlier key NAME, else
//    the empty text; "\$" is a literal "$".
// Errors: "line `L` doesn't match format", "line `L` has an unset variable" (an "export KEY" line
// whose KEY was never set), "missing quotes" (a quoted value still open at the end) and "line `L`
// expands to more than 1048576 bytes of variables" (references, counted over the whole file,
// have inserted more than 1 MiB: a few lines that each double a value would otherwise need
// gigabytes).
errors::Result<Values> Parse(std::string_view text, const Lookup& environment);

}  // namespace dotenv
