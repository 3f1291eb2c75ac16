/*
 * Installs the built tree with CMake into a temporary root, checks which files arrive there, and
 * then runs the installed programs from that root. The settings written by ConfigFile are copied
 * to .env in the root, blogctl seeds the scratch database, and only then is the server started and
 * asked for two pages and a static file. The order is needed: the article title expected in the
 * pages comes from the seeded data.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "http/testing/raw_client.h"
#include "server_fixture.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What an operator does: install, put the settings at ROOT/.env, run the tool and the server from
// ROOT/cmd/app with no paths given, so only the default paths can find the files.
TEST(InstallTest, InstalledServerRunsFromItsRootWithDefaultPaths) {
  // An install root of its own, removed with everything in it when the test ends.
  const e2e::TemporaryDirectory root("blog-install");
  // With an empty path the joins below would become paths relative to the test's own working
  // directory.
  ASSERT_FALSE(root.Path().empty());
  auto installed = support::process::Run(
      {CMAKE_COMMAND_PATH, "--install", BUILD_DIR, "--prefix", root.Path().string()});
  ASSERT_EQ(installed.exit_status, 0) << installed.out << installed.err;

  for (const char* file : {"bin/app", "bin/blogctl", "db/schema.sql", ".env.example",
                           "internal/templates/_layout.html", "internal/templates/admin/login.html",
                           "web/favicon.svg"}) {
    EXPECT_TRUE(fs::is_regular_file(root.Path() / file)) << file;
  }
  EXPECT_FALSE(fs::exists(root.Path() / "internal/templates/CMakeLists.txt"))
      << "only the templates themselves belong in the install root";

  support::pg::ScratchDatabase db;
  int port = support::process::FreePort();
  e2e::ConfigFile config(db, port);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before blogctl reads it.
  std::ofstream(root.Path() / ".env") << ReadFile(config.Path());

  support::process::Options in_working_directory;
  in_working_directory.cwd = (root.Path() / "cmd/app").string();
  auto seeded =
      support::process::Run({(root.Path() / "bin/blogctl").string(), "seed"}, in_working_directory);
  ASSERT_EQ(seeded.exit_status, 0) << seeded.err;

  support::process::Child server({(root.Path() / "bin/app").string()}, in_working_directory);
  ASSERT_TRUE(e2e::WaitUntilServing(server, port)) << server.Output();

  struct Case {
    std::string path;
    std::string contains;
  } cases[] = {
      {"/", "RAII для каждого ресурса"},
      {"/article/raii-everywhere/", "RAII для каждого ресурса"},
      {"/favicon.svg", "<svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto response = http::testing::RoundTrip(static_cast<std::uint16_t>(port),
                                             "GET " + c.path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_NE(response->body.find(c.contains), std::string::npos);
  }
}

}  // namespace
