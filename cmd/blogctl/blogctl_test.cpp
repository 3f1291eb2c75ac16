/*
 * Runs the blogctl program as a child process against a scratch PostgreSQL database and checks its
 * exit status, its output and the rows it leaves behind. The fixture creates the database without
 * tables and writes a configuration file that points to it, so a test that needs tables first runs
 * the schema command. Passwords go in through the input of the process, and results are read back
 * by direct queries, independently of the tool. Each test gets a fixture of its own, so no
 * accounts or articles carry over between them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/postgres.h"
#include "support/process.h"

namespace {

// A scratch database, a configuration file pointing at it, and a way to run the tool.
class BlogctlTest : public ::testing::Test {
 protected:
  BlogctlTest() : db_(/*with_schema=*/false) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/blogctl-test-XXXXXX";
    dir_ = mkdtemp(dir);
    const auto& server = support::pg::TestServer();
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before a test starts the tool.
    std::ofstream(dir_ + "/test.env")
        << "DB_HOST=" << server.host << "\nDB_PORT=" << server.port << "\nDB_NAME=" << db_.Name()
        << "\nDB_USER=" << server.user << "\nDB_PASSWORD='" << server.password << "'\n";
  }
  ~BlogctlTest() override {
    // rmdir removes only an empty directory, so the file goes first. A test that adds another file
    // to the directory has to remove it as well.
    std::remove((dir_ + "/test.env").c_str());
    rmdir(dir_.c_str());
  }

  // Puts the program and its configuration in front of the arguments: {"schema"} becomes
  // BLOGCTL_PATH -config <dir>/test.env schema.
  support::process::Outcome Blogctl(std::vector<std::string> args, std::string input = "") {
    args.insert(args.begin(), {BLOGCTL_PATH, "-config", dir_ + "/test.env"});
    support::process::Options options;
    options.input = std::move(input);
    return support::process::Run(args, options);
  }

  std::string StoredHash(const std::string& name) {
    // user is a reserved word in PostgreSQL, so the table name needs its double quotes.
    return db_.QueryValue("SELECT password FROM \"user\" WHERE username = '" + name + "'");
  }

  // Declared before dir_ and built before the constructor body, which writes the database name
  // into the configuration.
  support::pg::ScratchDatabase db_;
  std::string dir_;
};

TEST_F(BlogctlTest, SchemaCanBeAppliedAgainAndAgain) {
  // The second pass meets the tables of the first and must still succeed.
  for (int i = 0; i < 2; ++i) {
    auto run = Blogctl({"schema"});
    ASSERT_EQ(run.exit_status, 0) << run.err;
  }
  EXPECT_EQ(db_.QueryValue("SELECT count(*) FROM pg_tables WHERE schemaname = 'public' AND "
                           "tablename IN ('article', 'tag', 'article_tag', 'user')"),
            "4");
}

TEST_F(BlogctlTest, AccountLifecycle) {
  ASSERT_EQ(Blogctl({"schema"}).exit_status, 0);
  EXPECT_EQ(Blogctl({"count-users"}).out, "0\n");

  auto created = Blogctl({"create-user", "author"}, "first secret\n");
  ASSERT_EQ(created.exit_status, 0) << created.err;
  std::string first_hash = StoredHash("author");
  // The bcrypt prefix: version 2a at cost 10. A complete hash of this form is 60 characters long,
  // which the next check relies on.
  EXPECT_EQ(first_hash.substr(0, 7), "$2a$10$");
  EXPECT_EQ(first_hash.size(), 60u);
  EXPECT_EQ(first_hash.find("first secret"), std::string::npos);
  EXPECT_EQ(Blogctl({"count-users"}).out, "1\n");

  // A second account of the same name is refused and changes nothing.
  auto again = Blogctl({"create-user", "author"}, "another secret\n");
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
  EXPECT_EQ(StoredHash("author"), first_hash);

  // Zero before the change and not zero after it. The query needs no condition because the
  // database holds a single account here.
  ASSERT_EQ(db_.QueryValue(R"(SELECT tokens_revoked_at FROM "user")"), "0");
  // This input ends in a carriage return and a line feed, where the earlier ones end in a line
  // feed alone.
  auto changed = Blogctl({"set-password", "author"}, "second secret\r\n");
  ASSERT_EQ(changed.exit_status, 0) << changed.err;
  EXPECT_NE(StoredHash("author"), first_hash);
  EXPECT_EQ(StoredHash("author").substr(0, 7), "$2a$10$");
  EXPECT_NE(db_.QueryValue(R"(SELECT tokens_revoked_at FROM "user")"), "0")
      << "the tokens issued with the old password are void";
}

TEST_F(BlogctlTest, SeedFillsAnEmptyBlogOnce) {
  ASSERT_EQ(Blogctl({"schema"}).exit_status, 0);
  auto seeded = Blogctl({"seed"});
  ASSERT_EQ(seeded.exit_status, 0) << seeded.err;
  std::string articles = db_.QueryValue("SELECT count(*) FROM article");
  EXPECT_NE(articles, "0");
  EXPECT_NE(db_.QueryValue("SELECT count(*) FROM article_tag"), "0");
  auto again = Blogctl({"seed"});
  EXPECT_EQ(again.exit_status, 1);
  // The refusal is checked by its message as well as its status, and the unchanged article count
  // below shows that nothing was added.
  EXPECT_NE(again.err.find("already has articles"), std::string::npos) << again.err;
  EXPECT_EQ(db_.QueryValue("SELECT count(*) FROM article"), articles);
}

TEST_F(BlogctlTest, EveryFailureExitsNonZeroAndWritesNothing) {
  ASSERT_EQ(Blogctl({"schema"}).exit_status, 0);
  // Each row is meant to fail for one reason. "too short" has 9 characters, one under the minimum;
  // 73 letters are one byte over the maximum; the byte \xff cannot occur in UTF-8, and the text
  // before it is long enough to pass the length check. Status 1 is a refused operation, 2 a
  // command line the tool cannot use.
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string message;
  } cases[] = {
      {{"set-password", "nobody"}, "long enough\n", 1, "no account named nobody"},
      {{"create-user", "author"}, "too short\n", 1, "at least 10 characters"},
      {{"create-user", "author"}, std::string(73, 'p') + "\n", 1, "longer than 72 bytes"},
      {{"create-user", "author"}, "long enough \xff\n", 1, "UTF-8 text"},
      {{"set-password", "author"}, "too short\n", 1, "at least 10 characters"},
      {{"create-user", "author"}, "", 1, "no password"},
      {{"create-user", "author"}, "\n", 1, "must not be empty"},
      {{"create-user", ""}, "pw\n", 1, "must not be empty"},
      {{"create-user"}, "", 2, "usage"},
      {{"frobnicate"}, "", 2, "usage"},
      {{}, "", 2, "usage"},
  };
  for (const auto& c : cases) {
    auto run = Blogctl(c.args, c.input);
    EXPECT_EQ(run.exit_status, c.status) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Checked once after the whole table: an account created by any of the rows would show up here.
  EXPECT_EQ(Blogctl({"count-users"}).out, "0\n");
}

TEST_F(BlogctlTest, UnreachableDatabaseIsAClearFailure) {
  // Append mode keeps the settings written by the constructor and adds another DB_PORT line after
  // them; a plain open would truncate the file.
  std::ofstream(dir_ + "/test.env", std::ios::app)
      << "DB_PORT=" << support::process::FreePort() << "\n";
  auto run = Blogctl({"count-users"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.err.find("blogctl: "), std::string::npos);
}

}  // namespace
