#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "server_fixture.h"

namespace {

// What the HTML check needs beyond the build: the checkers from npm and java to run the Nu
// checker; empty when all are there.
std::string MissingCheckers(const std::string& browser_dir) {
  std::string missing;
  if (!std::filesystem::exists(browser_dir + "/node_modules/vnu-jar/build/dist/vnu.jar") ||
      !std::filesystem::exists(browser_dir + "/node_modules/html-validate")) {
    missing += "the npm packages vnu-jar and html-validate (`npm ci --prefix tests/browser`); ";
  }
  if (support::process::Run({"/bin/sh", "-c", "command -v java"}).exit_status != 0) {
    missing += "java (Debian's default-jre-headless, `scripts/deps default-jre-headless`)";
  }
  return missing;
}

// Every page of the seeded site, as readers, the author and the operator get it, through the Nu
// HTML checker and html-validate (tests/browser/html_check.mjs): neither may report an error.
TEST(HtmlCheckTest, EveryPageOfTheSeededSitePassesBothHtmlCheckers) {
  const std::string browser_dir = std::string(BLOG_SOURCE_ROOT) + "/tests/browser";
  if (const std::string missing = MissingCheckers(browser_dir); !missing.empty()) {
    // scripts/test installs them all and sets this: there a missing checker is a failure.
    if (std::getenv("BLOG_REQUIRE_HTML_CHECKERS") != nullptr) FAIL() << "missing " << missing;
    GTEST_SKIP() << "the HTML checkers are not installed here: missing " << missing;
  }

  const e2e::TemporaryDirectory media_directory("blog-html-check-media");
  ASSERT_FALSE(media_directory.Path().empty());
  const std::string media = media_directory.Path().string();

  support::pg::ScratchDatabase db;
  int port = support::process::FreePort();
  e2e::ConfigFile config(db, port, "MEDIA_DIR=" + media + "\n");
  auto seeded = support::process::Run({BLOGCTL_PATH, "-config", config.Path(), "seed"});
  ASSERT_EQ(seeded.exit_status, 0) << seeded.err;
  auto created =
      e2e::RunBlogctl(BLOGCTL_PATH, config.Path(), {"create-user", "author"}, "check-password\n");
  ASSERT_EQ(created.exit_status, 0) << created.err;

  auto server = e2e::StartServer(config.Path());
  ASSERT_TRUE(e2e::WaitUntilServing(*server, port)) << server->Output();

  auto check = support::process::Run({"/usr/bin/env", "node", browser_dir + "/html_check.mjs",
                                      "http://127.0.0.1:" + std::to_string(port), "author",
                                      "check-password", "operator:operator-password"});
  EXPECT_EQ(check.exit_status, 0) << check.out << check.err << server->Output();
  EXPECT_NE(check.out.find("every page passed both checkers"), std::string::npos) << check.out;
  // The counts are for a person to read in the test's log.
  std::cout << check.out;
}

}  // namespace
