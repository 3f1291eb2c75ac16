#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A small command-line option parser for text options.
//
// An option is written with one or two dashes, its value behind "=" or as the next argument
// ("-config=x", "--config x"); the next argument is taken as the value even when it begins with a
// dash. Names match exactly: there are no abbreviations. Parsing stops at the first argument that
// is not an option ("-" alone counts as one) and after "--"; the arguments from there on are left
// over. "-h", "-help" and "--help" ask for the usage unless an option of that name exists.
namespace flags {

struct TextOption {
  std::string name;
  std::string help;
  std::string default_value;
};

struct Parsed {
  // Every option by name: the value given last on the command line, else its default.
  std::map<std::string, std::string, std::less<>> values;
  // The arguments after the options.
  std::vector<std::string> rest;

  // The value of a registered option; the empty text for a name that was never registered.
  const std::string& Value(std::string_view name) const;
};

struct HelpRequested {};

struct UsageError {
  std::string message;  // "unknown option: -conf"
};

using Outcome = std::variant<Parsed, HelpRequested, UsageError>;

// Parses args, the arguments behind the program name.
Outcome Parse(std::span<const TextOption> options, std::span<const std::string> args);

// "Usage of PROGRAM:" and one entry per option: its name, its type and its help text.
std::string Usage(std::string_view program, std::span<const TextOption> options);

// Parses the arguments of main. Help prints the usage to standard output and ends the process
// with status 0; a usage error prints the message and the usage to standard error and ends the
// process with status 2.
Parsed ParseOrExit(std::span<const TextOption> options, int argc, const char* const* argv);

}  // namespace flags
