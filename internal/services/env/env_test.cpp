/*
 * Checks the settings from text to accessor, and the start-up path through real files. Most tests
 * feed Decode a literal text and a map posing as the environment, so variables of the machine
 * running them do not interfere. The table kSettings drives the tests that must cover all the
 * settings, and the others list their own cases. Tests of Init run inside a temporary directory
 * tree, because the default path is relative to the working directory.
 */
#include "internal/services/env/env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/services/env/read_file.h"

namespace {

using Environment = std::map<std::string, std::string>;
using Getter = std::function<std::string(const env::Service&)>;

// The returned lookup owns its copy of the map, so it may outlive the argument. A missing name
// gives nullopt and a present but empty one gives an empty string, a difference the override rule
// depends on.
dotenv::Lookup FakeEnvironment(Environment variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
  };
}

// The two overloads let one Getter type serve text and integer accessors: an integer 8 is compared
// as "8".
std::string Text(const std::string& value) { return value; }
std::string Text(std::int64_t value) { return std::to_string(value); }

// The lambda captures nothing, and overload resolution on the accessor's return type picks the
// right Text.
#define GETTER(accessor) [](const env::Service& s) { return Text(s.accessor()); }

// One row ties a key to the accessor expected to show its value; the integer flag decides which
// sample value and which default the tests use. A setting added to the service needs a row in the
// table below, or the table-driven tests pass without looking at it.
struct Setting {
  const char* key;
  bool integer;
  Getter get;
};

// Every setting with the key that fills it.
const Setting kSettings[] = {
    {"APP_PORT", false, GETTER(AppPort)},
    {"DB_HOST", false, GETTER(DBHost)},
    {"DB_PORT", false, GETTER(DBPort)},
    {"DB_NAME", false, GETTER(DBName)},
    {"DB_USER", false, GETTER(DBUser)},
    {"DB_PASSWORD", false, GETTER(DBPassword)},
    {"DB_MAX_OPEN_CONNS", true, GETTER(DBMaxOpenConns)},
    {"DB_MAX_IDLE_CONNS", true, GETTER(DBMaxIdleConns)},
    {"DB_MAX_CONN_LIFETIME", true, GETTER(DBMaxConnLifetime)},
    {"DB_MAX_IDLE_CONN_LIFETIME", true, GETTER(DBMaxIdleConnLifetime)},
    {"CORS_ALLOW_ORIGING", false, GETTER(CORSAllowOrigins)},
    {"CORS_ALLOW_METHODS", false, GETTER(CORSAllowMethods)},
    {"JWT_SECRET_KEY", false, GETTER(JWTSecretKey)},
    {"JWT_LIFETIME", true, GETTER(JWTLifetime)},
    {"JWT_COOKIE", false, GETTER(JWTCookie)},
    {"BASIC_AUTH_USER", false, GETTER(BasicAuthUser)},
    {"BASIC_AUTH_PASSWORD", false, GETTER(BasicAuthPassword)},
    {"TRUSTED_PROXIES", false, GETTER(TrustedProxies)},
    {"SMTP_HOST", false, GETTER(SMTPHost)},
    {"SMTP_PORT", false, GETTER(SMTPPort)},
    {"SMTP_USER", false, GETTER(SMTPUser)},
    {"SMTP_PASSWORD", false, GETTER(SMTPPassword)},
    {"ERRORS_EMAIL", false, GETTER(ErrorsEmail)},
    {"GA_KEY", false, GETTER(GAKey)},
    {"STATIC_VERSION", true, GETTER(StaticVersion)},
    {"BODY_TIMEOUT", true, GETTER(BodyTimeout)},
    {"BODY_MIN_RATE", true, GETTER(BodyMinRate)},
    {"MAX_CONNS_PER_IP", true, GETTER(MaxConnsPerIP)},
    {"MEDIA_DIR", false, GETTER(MediaDir)},
    {"SITE_URL", false, GETTER(SiteURL)},
    {"SITE_TITLE", false, GETTER(SiteTitle)},
    {"SITE_DESCRIPTION", false, GETTER(SiteDescription)},
    {"SITE_KEYWORDS", false, GETTER(SiteKeywords)},
};

// Returns null after recording a failure, since the fatal ASSERT macros cannot be used in a
// function that returns a value. Callers therefore check for null before they dereference the
// result.
std::shared_ptr<const env::Service> MustDecode(const std::string& text,
                                               const Environment& environment = {}) {
  errors::Result<std::shared_ptr<const env::Service>> service =
      env::Decode(text, FakeEnvironment(environment));
  // The streamed part is evaluated just when the check fails, so error() is not called on a result
  // that holds a service.
  EXPECT_TRUE(service.has_value()) << service.error().Text();
  return service.value_or(nullptr);
}

std::string DecodeError(const std::string& text, const Environment& environment = {}) {
  errors::Result<std::shared_ptr<const env::Service>> service =
      env::Decode(text, FakeEnvironment(environment));
  // A text that no expected message equals, so an unexpected success shows up as a plain mismatch.
  return service ? "no error" : service.error().Text();
}

// Gives all the settings different values in one file, so a row or accessor wired to the wrong
// field shows another setting's value.
TEST(EnvTest, EachAccessorReadsItsOwnKey) {
  std::string file;
  std::map<std::string, std::string> expected;
  int number = 1;
  for (const Setting& s : kSettings) {
    // Integers count up in table order, for example DB_MAX_OPEN_CONNS=1 and DB_MAX_IDLE_CONNS=2,
    // while texts carry their own key, as in "value of APP_PORT".
    std::string value = s.integer ? std::to_string(number++) : std::string("value of ") + s.key;
    file += std::string(s.key) + "=" + value + "\n";
    expected[s.key] = value;
  }
  auto service = MustDecode(file);
  ASSERT_NE(service, nullptr);
  for (const Setting& s : kSettings) EXPECT_EQ(s.get(*service), expected[s.key]) << s.key;
}

// The file parses but names no setting; UNRELATED shows that an unknown key is neither an error
// nor stored anywhere.
TEST(EnvTest, MissingKeysLeaveEmptyTextsAndZeros) {
  auto service = MustDecode("# only comments\n\n  # and blank lines\n\nUNRELATED=1\n");
  ASSERT_NE(service, nullptr);
  for (const Setting& s : kSettings) EXPECT_EQ(s.get(*service), s.integer ? "0" : "") << s.key;
}

// Follows the file format through to the accessors. Quotes keep " # " and outer blanks that would
// otherwise be cut, the later of two spellings of a key wins, and "010" is octal 8.
// CORS_ALLOW_ORIGINS leaves the setting empty because the key read ends in G.
// DB_MAX_OPEN_CONNZ=ten raises no error because conversion is limited to keys in the table.
TEST(EnvTest, FileRulesReachTheSettings) {
  const struct {
    const char* file;
    Getter get;
    const char* expected;
  } cases[] = {
      {"GA_KEY='a # b'", GETTER(GAKey), "a # b"},
      {"GA_KEY=a # b", GETTER(GAKey), "a"},
      {"cors_allow_origing=https://a.example", GETTER(CORSAllowOrigins), "https://a.example"},
      {"CORS_ALLOW_ORIGINS=https://a.example", GETTER(CORSAllowOrigins), ""},
      {"DB_PASSWORD=\" p w \"", GETTER(DBPassword), " p w "},
      {"DB_HOST=a\ndb_host=b", GETTER(DBHost), "b"},
      {"DB_MAX_OPEN_CONNS=010", GETTER(DBMaxOpenConns), "8"},
      {"DB_MAX_OPEN_CONNS=0x10", GETTER(DBMaxOpenConns), "16"},
      {"DB_MAX_OPEN_CONNS=", GETTER(DBMaxOpenConns), "0"},
      {"JWT_LIFETIME=86_400", GETTER(JWTLifetime), "86400"},
      {"STATIC_VERSION=-3", GETTER(StaticVersion), "-3"},
      {"DB_MAX_OPEN_CONNZ=ten\nDB_MAX_OPEN_CONNS=2", GETTER(DBMaxOpenConns), "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto service = MustDecode(c.file);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(c.get(*service), c.expected);
  }
}

// The file decides which variables count, and even "DB_HOST=" is enough to name a key. A
// variable's value skips the dotenv rules, so " $X # y " keeps its blanks, dollar and hash, but an
// integer is still read as a literal: "0x20" gives 32.
TEST(EnvTest, EnvironmentOverridesOnlyKeysTheFileNames) {
  const struct {
    const char* name;
    const char* file;
    Environment environment;
    Getter get;
    const char* expected;
  } cases[] = {
      {"set variable wins", "DB_HOST=localhost", {{"DB_HOST", "db"}}, GETTER(DBHost), "db"},
      {"key absent from the file", "DB_PORT=5432", {{"DB_HOST", "db"}}, GETTER(DBHost), ""},
      {"empty variable ignored",
       "DB_HOST=localhost",
       {{"DB_HOST", ""}},
       GETTER(DBHost),
       "localhost"},
      {"empty file value named", "DB_HOST=", {{"DB_HOST", "db"}}, GETTER(DBHost), "db"},
      {"variable name in capitals", "db_host=localhost", {{"DB_HOST", "db"}}, GETTER(DBHost), "db"},
      {"lower-case variable not read",
       "db_host=localhost",
       {{"db_host", "db"}},
       GETTER(DBHost),
       "localhost"},
      {"integer from the environment",
       "DB_MAX_OPEN_CONNS=1",
       {{"DB_MAX_OPEN_CONNS", "0x20"}},
       GETTER(DBMaxOpenConns),
       "32"},
      {"variable kept as it is",
       "JWT_COOKIE=t",
       {{"JWT_COOKIE", " $X # y "}},
       GETTER(JWTCookie),
       " $X # y "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = MustDecode(c.file, c.environment);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(c.get(*service), c.expected);
  }
}

// The first three cases fail while parsing, before any integer is looked at, so they carry a
// single reason. The long case has six lines and five errors, since DB_MAX_OPEN_CONNS=5 converts.
// Its lower-case keys come back in capitals and in sorted order, with CONNS before CONN_LIFETIME
// because 'S' precedes '_' in ASCII. The last case shows that a bad variable fails even though the
// file's own value is valid.
TEST(EnvTest, ReportsErrorsWithTheirTexts) {
  const struct {
    const char* file;
    Environment environment;
    const char* error;
  } cases[] = {
      {"DB_HOST=x\nnonsense", {}, "While parsing config: line `nonsense` doesn't match format"},
      {"export DB_HOST", {}, "While parsing config: line `export DB_HOST` has an unset variable"},
      {"DB_PASSWORD=\"open", {}, "While parsing config: missing quotes"},
      {"DB_MAX_OPEN_CONNS=ten",
       {},
       "1 error(s) decoding:\n\n"
       "* cannot parse 'DB_MAX_OPEN_CONNS' as int: parsing \"ten\": invalid syntax"},
      {"STATIC_VERSION=v1\njwt_lifetime=1.5\nDB_MAX_OPEN_CONNS=5\ndb_max_idle_conns=x\n"
       "DB_MAX_IDLE_CONN_LIFETIME=1_\nDB_MAX_CONN_LIFETIME=99999999999999999999",
       {},
       "5 error(s) decoding:\n\n"
       "* cannot parse 'DB_MAX_CONN_LIFETIME' as int: parsing \"99999999999999999999\": value "
       "out of range\n"
       "* cannot parse 'DB_MAX_IDLE_CONNS' as int: parsing \"x\": invalid syntax\n"
       "* cannot parse 'DB_MAX_IDLE_CONN_LIFETIME' as int: parsing \"1_\": invalid syntax\n"
       "* cannot parse 'JWT_LIFETIME' as int: parsing \"1.5\": invalid syntax\n"
       "* cannot parse 'STATIC_VERSION' as int: parsing \"v1\": invalid syntax"},
      {"JWT_LIFETIME=60",
       {{"JWT_LIFETIME", "soon"}},
       "1 error(s) decoding:\n\n"
       "* cannot parse 'JWT_LIFETIME' as int: parsing \"soon\": invalid syntax"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(DecodeError(c.file, c.environment), c.error);
  }
}

// A scratch directory tree root/a/b with the working directory at its bottom, as the server is
// run two levels below the directory that holds its .env.
class WorkingDirectory : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array rather than a
    // pointer to a literal.
    char pattern[] = "/tmp/env_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ / "a" / "b");
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_ / "a" / "b");
  }
  void TearDown() override {
    // The working directory belongs to the whole process, so it is restored for later tests, and
    // before the tree that contains it is deleted.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(root_);
  }
  // The path is relative to root_, not to the working directory. The temporary stream closes at
  // the end of the statement, so the text is on file before Init reads it.
  void Write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(root_ / path) << text;
  }
  std::filesystem::path root_;
  std::filesystem::path previous_;
};

// Puts a program name in front, because the options start at argv[1]. The vector is taken by
// value, so the insertion leaves the caller's list alone.
errors::Result<std::shared_ptr<const env::Service>> InitWith(std::vector<const char*> argv) {
  argv.insert(argv.begin(), "app");
  return env::Init(static_cast<int>(argv.size()), argv.data());
}

// From root/a/b the default "../../.env" is root/.env. An option given with an empty value, in
// either form, falls back to that file too. In the last case the first plain argument ends the
// options, so "-x" after it is not reported as unknown.
TEST_F(WorkingDirectory, InitReadsTheDefaultFileUnlessTheOptionNamesOne) {
  Write(".env", "GA_KEY=default file\n");
  Write("other.env", "GA_KEY=other file\n");
  const struct {
    std::vector<const char*> args;
    const char* expected;
  } cases[] = {
      {{}, "default file"},
      {{"-config="}, "default file"},
      {{"--config", ""}, "default file"},
      {{"-config", "../../other.env"}, "other file"},
      {{"--config=../../other.env", "ignored", "-x"}, "other file"},
  };
  for (const auto& c : cases) {
    // Copied into strings so that the trace shows the arguments without pointer addresses.
    SCOPED_TRACE(testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
    auto service = InitWith(c.args);
    ASSERT_TRUE(service.has_value()) << service.error().Text();
    EXPECT_EQ((*service)->GAKey(), c.expected);
  }
}

// The two failures come from different steps: the missing file fails on "open", while the
// directory ".." fails on "read". Both messages name the path as it was given, not an absolute
// one.
TEST_F(WorkingDirectory, MissingOrUnreadableFileNamesThePath) {
  auto missing = InitWith({});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(), "open ../../.env: no such file or directory");

  auto directory = InitWith({"-config=.."});
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().Text(), "read ..: is a directory");
}

// EXPECT_EXIT runs the call in a child process, so the exit does not end the test run; the pattern
// is matched against what the child writes to standard error.
TEST(EnvDeathTest, InitEndsTheProcessOnABadOption) {
  // No abbreviations: "-conf" is not "-config".
  EXPECT_EXIT(InitWith({"-conf=x"}), testing::ExitedWithCode(2), "^unknown option: -conf\n");
}

// The committed example is the template of every new .env: it must name all the settings (an
// override reaches only keys the file names) and decode as it stands.
TEST(EnvTest, ExampleFileNamesEverySettingAndDecodes) {
  // The test needs BLOG_SOURCE_DIR to point at the directory holding .env.example; without it the
  // test fails rather than being skipped.
  const char* source = std::getenv("BLOG_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  errors::Result<std::string> text = env::ReadFile(std::string(source) + "/.env.example");
  ASSERT_TRUE(text.has_value()) << text.error().Text();
  errors::Result<dotenv::Values> values = dotenv::Parse(*text, FakeEnvironment({}));
  ASSERT_TRUE(values.has_value()) << values.error().Text();
  // Checks the parsed file itself, because a decoded service cannot tell a missing key from an
  // empty value.
  for (const Setting& s : kSettings) EXPECT_NE(values->Find(s.key), nullptr) << s.key;
  EXPECT_NE(MustDecode(*text), nullptr);
}

}  // namespace
