// blogctl: the operator's tool. It reads the server's configuration file, connects to the same
// database and does the few things the server itself never does: apply the schema, create an
// account, replace a password.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cmd/blogctl/password_input.h"
#include "cmd/blogctl/schema_sql.h"
#include "dotenv/dotenv.h"
#include "flags/flags.h"
#include "internal/services/auth/auth.h"
#include "internal/services/auth/password_rules.h"
#include "internal/services/db/db.h"
#include "internal/services/env/env.h"
#include "internal/services/token_revocation/token_revocation.h"
#include "sql/errors.h"

namespace {

// Goes to standard error with exit status 2 when main refuses the command line. The names listed
// here are matched as literals in main, so a new command has to be added in both places.
constexpr const char* kUsage =
    "usage: blogctl [-config PATH] COMMAND\n"
    "\n"
    "commands:\n"
    "  schema               apply the database schema (safe to repeat)\n"
    "  create-user NAME     create an account; the password is read from standard input\n"
    "  set-password NAME    replace an account's password, read from standard input, and end\n"
    "                       every sign-in of the account\n"
    "  count-users          print the number of accounts\n"
    "  seed                 add a few demo articles and tags to a blog that has none\n";

// The table name is quoted because user is a reserved word in PostgreSQL. $2 takes the hash, never
// the typed password.
constexpr std::string_view kInsertUser =
    R"(INSERT INTO "user" (username, password) VALUES ($1, $2))";
// A new password also voids every access token of the account issued until now (as the password
// change of the administration does): whoever may have had the old one is signed out.
constexpr std::string_view kUpdatePassword =
    R"(UPDATE "user" SET password = $1, updated_at = NOW(), )"
    R"(tokens_revoked_at = GREATEST(tokens_revoked_at + 1, $3) WHERE username = $2)";
// Tells running servers to forget what they kept about the account (see token_revocation).
constexpr std::string_view kNotifyServers = "SELECT pg_notify($1, $2)";
constexpr std::string_view kCountUsers = R"(SELECT count(*) FROM "user")";
constexpr std::string_view kCountArticles = R"(SELECT count(*) FROM article)";

// Returns the exit status along with printing, so that a caller can end with "return Fail(...)".
// Status 1 means the command failed; a wrong command line gives 2 in main.
int Fail(const std::string& message) {
  std::fprintf(stderr, "blogctl: %s\n", message.c_str());
  return 1;
}

int ApplySchema(sql::Pool& pool) {
  auto applied = pool.ExecScript(blogctl::kSchemaSql);
  if (!applied) return Fail("applying the schema: " + applied.error().Text());
  return 0;
}

// The lower limit is told in characters, the upper one in bytes: a Cyrillic letter takes two bytes
// in UTF-8 and so uses up the upper limit twice as fast as a Latin one.
std::string PasswordRule(auth::PasswordProblem problem) {
  switch (problem) {
    case auth::PasswordProblem::kNotText:
      return "the password must be UTF-8 text without NUL bytes";
    case auth::PasswordProblem::kTooShort:
      return "the password must have at least " + std::to_string(auth::kShortestPassword) +
             " characters";
    case auth::PasswordProblem::kTooLong:
      return "the password must not be longer than " + std::to_string(auth::kLongestPasswordBytes) +
             " bytes: bcrypt would ignore the rest";
  }
  // Reached only by a value without a case above; the function then still returns a text.
  return "the password is not allowed";
}

// Running servers keep whether an account exists and since when its tokens are void; a failed
// notification only delays what they see (a minute at most), so it is reported, not fatal.
void TellServers(sql::Pool& pool, const std::string& name) {
  // For the account anna the payload is "blogctl anna".
  auto told = pool.Exec(kNotifyServers, {token_revocation::kChannel, "blogctl " + name});
  if (!told)
    std::fprintf(stderr, "blogctl: running servers not told: %s\n", told.error().Text().c_str());
}

// Whole seconds since the Unix epoch, the $3 of kUpdatePassword. GREATEST there takes the larger
// of this and the stored value plus one: with 1000 stored and 1000 on the clock the result is
// 1001, so a second change within the same second, or after the clock was set back, still moves
// the mark forward.
std::int64_t NowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Reads, checks and hashes the password before the insert, so a failure in any of these steps
// leaves no row behind.
int CreateUser(sql::Pool& pool, const std::string& name) {
  auto password = blogctl::ReadPassword("Password: ");
  if (!password) return Fail(password.error().Text());
  if (auto problem = auth::NewPasswordProblem(*password)) return Fail(PasswordRule(*problem));
  auto hash = auth::Service(auth::Settings{}).GeneratePasswordHash(*password);
  if (!hash) return Fail(hash.error().Text());
  auto inserted = pool.Exec(kInsertUser, {name, *hash});
  if (!inserted) {
    // 23505 is PostgreSQL's unique_violation. Letting the insert itself find a taken name leaves
    // no gap between a check and the insert in which another session could take it.
    if (inserted.error().Is(sql::SqlStateCode("23505"))) {
      return Fail("an account named " + name + " already exists");
    }
    return Fail(inserted.error().Text());
  }
  // Comes after the insert: a server told earlier could look the account up again and still find
  // it missing.
  TellServers(pool, name);
  std::fprintf(stderr, "created account %s\n", name.c_str());
  return 0;
}

int SetPassword(sql::Pool& pool, const std::string& name) {
  auto password = blogctl::ReadPassword("New password: ");
  if (!password) return Fail(password.error().Text());
  if (auto problem = auth::NewPasswordProblem(*password)) return Fail(PasswordRule(*problem));
  auto hash = auth::Service(auth::Settings{}).GeneratePasswordHash(*password);
  if (!hash) return Fail(hash.error().Text());
  // The values follow the parameter numbers, not their places in the statement, where $3 stands
  // before $2.
  auto updated = pool.ExecCount(kUpdatePassword, {*hash, name, NowSeconds()});
  if (!updated) return Fail(updated.error().Text());
  // An UPDATE that matches no row is no error to the database, so only the count reveals an
  // unknown name.
  if (*updated == 0) return Fail("no account named " + name);
  TellServers(pool, name);
  std::fprintf(stderr, "password of %s replaced; its sign-ins ended\n", name.c_str());
  return 0;
}

// One existing article is enough to refuse, so the demo content is not mixed into a blog already
// in use.
int Seed(sql::Pool& pool) {
  std::int64_t articles = 0;
  auto read = pool.QueryRow(kCountArticles, {}, articles);
  if (!read) return Fail(read.error().Text());
  if (articles > 0) return Fail("the blog already has articles; seed only fills an empty one");
  auto seeded = pool.ExecScript(blogctl::kDemoSql);
  if (!seeded) return Fail("adding the demo content: " + seeded.error().Text());
  std::fprintf(stderr, "added the demo articles and tags\n");
  return 0;
}

int CountUsers(sql::Pool& pool) {
  std::int64_t count = 0;
  auto read = pool.QueryRow(kCountUsers, {}, count);
  if (!read) return Fail(read.error().Text());
  // The bare number is all that goes to standard output, while messages go to standard error, so a
  // script can capture it. The cast matches %lld on platforms where int64_t is a long.
  std::printf("%lld\n", static_cast<long long>(count));
  return 0;
}

}  // namespace

// The command line is checked in full before the configuration is read and the pool opened, so a
// mistyped command never touches the database.
int main(int argc, char** argv) {
  const std::vector<flags::TextOption> options = {{"config", "Path to .env config file", ""}};
  flags::Parsed parsed = flags::ParseOrExit(options, argc, argv);
  const std::vector<std::string>& args = parsed.rest;
  if (args.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string& command = args[0];
  bool takes_name = command == "create-user" || command == "set-password";
  bool known = takes_name || command == "schema" || command == "count-users" || command == "seed";
  // The count includes the command itself: "create-user anna" has two arguments, "schema" one, and
  // "schema x" gets the usage text.
  if (!known || args.size() != (takes_name ? 2u : 1u)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // An empty name given in quotes still counts as an argument and passes the check above.
  if (takes_name && args[1].empty()) return Fail("the account name must not be empty");

  std::string path = parsed.Value("config");
  // Relative to the working directory, not to the program's own place, so from elsewhere -config
  // is needed.
  if (path.empty()) path = "../../.env";
  auto config = env::Load(path, dotenv::ProcessEnvironment);
  if (!config) return Fail(config.error().Text());
  auto pool = db::Init(**config);
  if (!pool) return Fail(pool.error().Text());

  if (command == "schema") return ApplySchema(**pool);
  if (command == "create-user") return CreateUser(**pool, args[1]);
  if (command == "set-password") return SetPassword(**pool, args[1]);
  if (command == "seed") return Seed(**pool);
  // Only count-users is left here, because known has refused everything else. A command added to
  // known but not dispatched above would end up counting users.
  return CountUsers(**pool);
}
