/*
 * Checks the parser at two levels: Parse and Usage as plain functions, and ParseOrExit as main
 * would call it. Most parsing rules stand in one table, where Describe flattens each Outcome to a
 * line of text that a row can state in full. The calls that end the process run as death tests,
 * which look at the exit status and at standard error.
 */
#include "flags/flags.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// One option without a default and one with: an untouched "mode" shows up as "fast", and Usage
// must print a default for that one alone.
const std::vector<flags::TextOption> kOptions = {
    {"config", "Path to .env config file", ""},
    {"mode", "Run mode", "fast"},
};

// One line per outcome, so that a table row states everything a parse produced.
std::string Describe(const flags::Outcome& outcome) {
  // The two outcomes without values are handled first, so std::get below finds a Parsed and does
  // not throw.
  if (std::holds_alternative<flags::HelpRequested>(outcome)) return "help";
  if (const auto* error = std::get_if<flags::UsageError>(&outcome))
    return "error: " + error->message;
  const auto& parsed = std::get<flags::Parsed>(outcome);
  std::string text =
      "config=" + parsed.Value("config") + " mode=" + parsed.Value("mode") + " rest=";
  // The brackets keep argument borders visible: two leftovers "a" and "b" read "[a][b]", a single
  // "a b" reads "[a b]".
  for (const std::string& arg : parsed.rest) text += "[" + arg + "]";
  return text;
}

// The rows go from accepted spellings through the places where parsing stops to errors and help.
// In {"-config", "-h"} the second argument is consumed as a value, so no help is requested; in
// {"serve", "-h"} parsing has already stopped before it.
TEST(FlagsTest, ParsesArguments) {
  const struct {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{}, "config= mode=fast rest="},
      {{"-config=x"}, "config=x mode=fast rest="},
      {{"--config=x"}, "config=x mode=fast rest="},
      {{"-config", "x"}, "config=x mode=fast rest="},
      {{"--config", "x", "-mode", "slow"}, "config=x mode=slow rest="},
      {{"-config="}, "config= mode=fast rest="},
      {{"-config", ""}, "config= mode=fast rest="},
      {{"-config=a=b"}, "config=a=b mode=fast rest="},
      {{"-config", "-h"}, "config=-h mode=fast rest="},
      {{"-config=a", "-config=b"}, "config=b mode=fast rest="},
      {{"serve", "-config=x"}, "config= mode=fast rest=[serve][-config=x]"},
      {{"-config=x", "--", "-mode=slow"}, "config=x mode=fast rest=[-mode=slow]"},
      {{"-", "-config=x"}, "config= mode=fast rest=[-][-config=x]"},
      {{"-conf", "x"}, "error: unknown option: -conf"},
      {{"-configx"}, "error: unknown option: -configx"},
      {{"-CONFIG=x"}, "error: unknown option: -CONFIG"},
      {{"-config"}, "error: option needs a value: -config"},
      {{"-mode=slow", "--config"}, "error: option needs a value: -config"},
      {{"---config=x"}, "error: bad option syntax: ---config=x"},
      {{"-=x"}, "error: bad option syntax: -=x"},
      {{"-h"}, "help"},
      {{"-help"}, "help"},
      {{"--help"}, "help"},
      {{"-h=1"}, "help"},
      {{"-config=x", "-h"}, "help"},
      {{"serve", "-h"}, "config= mode=fast rest=[serve][-h]"},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const std::string& arg : c.args) trace += "[" + arg + "]";
    // Names the failing row by its arguments, since all rows share one expectation line.
    SCOPED_TRACE(trace);
    EXPECT_EQ(Describe(flags::Parse(kOptions, c.args)), c.expected);
  }
}

// The same "-help" that asks for usage with kOptions takes "x" as its value here, because
// registered names are looked up first.
TEST(FlagsTest, AnOptionNamedHelpIsAnOrdinaryOption) {
  const std::vector<flags::TextOption> options = {{"help", "topic", ""}};
  const std::vector<std::string> args = {"-help", "x"};
  flags::Outcome outcome = flags::Parse(options, args);
  ASSERT_TRUE(std::holds_alternative<flags::Parsed>(outcome));
  EXPECT_EQ(std::get<flags::Parsed>(outcome).Value("help"), "x");
}

TEST(FlagsTest, UsageListsNameTypeHelpAndDefault) {
  EXPECT_EQ(flags::Usage("./app", kOptions),
            "Usage of ./app:\n"
            "  -config string\n"
            "        Path to .env config file\n"
            "  -mode string\n"
            "        Run mode (default \"fast\")\n");
}

// The statement runs in a child process, so neither the exit nor the redirected descriptor touches
// the test program itself. The pattern is anchored at the start only and leaves the rest of the
// usage open.
TEST(FlagsDeathTest, HelpPrintsUsageAndExitsWithZero) {
  const char* argv[] = {"prog", "--help"};
  // The usage goes to standard output; sending that to standard error lets the check see it.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        flags::ParseOrExit(kOptions, 2, argv);
      },
      testing::ExitedWithCode(0), "^Usage of prog:\n  -config string\n");
}

// The message names "-conf" without "=x", since the parser cuts the value off before it looks the
// name up.
TEST(FlagsDeathTest, BadOptionPrintsErrorAndUsageAndExitsWithTwo) {
  const char* argv[] = {"prog", "-conf=x"};
  EXPECT_EXIT(flags::ParseOrExit(kOptions, 2, argv), testing::ExitedWithCode(2),
              "^unknown option: -conf\nUsage of prog:\n  -config string\n");
}

TEST(FlagsTest, ParseOrExitReturnsTheParsedValues) {
  // The array has no closing null pointer, so the count passed below must equal its length. The
  // program name at index 0 is skipped and does not appear among the leftovers.
  const char* argv[] = {"prog", "-config", "a.env", "rest"};
  flags::Parsed parsed = flags::ParseOrExit(kOptions, 4, argv);
  EXPECT_EQ(parsed.Value("config"), "a.env");
  EXPECT_EQ(parsed.rest, std::vector<std::string>{"rest"});
}

}  // namespace
