/*
 * Parses command-line arguments in one pass from left to right. Parse starts from the defaults,
 * overwrites them as options appear and reports help or misuse as an Outcome without printing
 * anything. ParseOrExit is the layer for main that turns those two outcomes into output and an
 * exit status.
 */
#include "flags/flags.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

namespace flags {
namespace {

const TextOption* FindOption(std::span<const TextOption> options, std::string_view name) {
  for (const TextOption& option : options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

void Write(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

const std::string& Parsed::Value(std::string_view name) const {
  // Static, because the caller gets a reference that must outlive this call.
  static const std::string kEmpty;
  auto it = values.find(name);
  return it == values.end() ? kEmpty : it->second;
}

Outcome Parse(std::span<const TextOption> options, std::span<const std::string> args) {
  Parsed parsed;
  for (const TextOption& option : options) parsed.values[option.name] = option.default_value;
  std::size_t i = 0;
  while (i < args.size()) {
    const std::string& arg = args[i];
    // The size check lets an empty argument and a lone dash end the options, and keeps arg[1]
    // below in range.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") {
      ++i;
      break;
    }
    std::string_view name(arg);
    name.remove_prefix(arg[1] == '-' ? 2 : 1);
    // Refusing a leading "=" here means the name cut off below is not empty.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return UsageError{"bad option syntax: " + arg};
    }
    ++i;
    std::optional<std::string> value;
    // Splits at the first "=" only: "--config=a=b" gives the name "config" and the value "a=b".
    // The value must be taken before the name is shortened.
    if (std::size_t eq = name.find('='); eq != std::string_view::npos) {
      value = std::string(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    // The lookup comes before the help check, so a registered "help" option wins over the built-in
    // one.
    const TextOption* option = FindOption(options, name);
    if (option == nullptr) {
      if (name == "h" || name == "help") return HelpRequested{};
      return UsageError{"unknown option: -" + std::string(name)};
    }
    // Tests for presence, not emptiness: "-config=" has an empty value already and must not
    // swallow the next argument. The index already stands behind the option.
    if (!value) {
      if (i == args.size()) return UsageError{"option needs a value: -" + std::string(name)};
      value = args[i++];
    }
    parsed.values[option->name] = std::move(*value);
  }
  parsed.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return parsed;
}

std::string Usage(std::string_view program, std::span<const TextOption> options) {
  std::string text = "Usage of " + std::string(program) + ":\n";
  for (const TextOption& option : options) {
    text += "  -" + option.name + " string\n        " + option.help;
    if (!option.default_value.empty()) text += " (default \"" + option.default_value + "\")";
    text += '\n';
  }
  return text;
}

Parsed ParseOrExit(std::span<const TextOption> options, int argc, const char* const* argv) {
  std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "program";
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  Outcome outcome = Parse(options, args);
  if (std::holds_alternative<HelpRequested>(outcome)) {
    Write(stdout, Usage(program, options));
    // Ends the process without unwinding this function; Write has flushed its text by then.
    std::exit(0);
  }
  if (const UsageError* error = std::get_if<UsageError>(&outcome)) {
    Write(stderr, error->message + "\n" + Usage(program, options));
    std::exit(2);
  }
  return std::get<Parsed>(std::move(outcome));
}

}  // namespace flags
