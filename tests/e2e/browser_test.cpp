#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "server_fixture.h"

namespace {

// The author's whole journey in a real browser (tests/browser/journey.mjs) against the real
// server binary, over a scratch database with one account. With LIGHTHOUSE set to the lighthouse
// command, the journey also audits the public pages with it.
TEST(BrowserTest, AuthorsJourneyThroughTheAdministrationAndThePublicPages) {
  const std::string browser_dir = std::string(BLOG_SOURCE_ROOT) + "/tests/browser";
  ASSERT_TRUE(std::filesystem::exists(browser_dir + "/node_modules/playwright-core"))
      << "run `npm ci --prefix tests/browser` first (scripts/test does)";

  // The pictures the journey uploads go to a directory of its own, removed afterwards.
  const e2e::TemporaryDirectory media_directory("blog-journey-media");
  ASSERT_FALSE(media_directory.Path().empty());
  const std::string media = media_directory.Path().string();

  support::pg::ScratchDatabase db;
  int port = support::process::FreePort();
  e2e::ConfigFile config(db, port, "MEDIA_DIR=" + media + "\n");
  auto created =
      e2e::RunBlogctl(BLOGCTL_PATH, config.Path(), {"create-user", "author"}, "journey-password\n");
  ASSERT_EQ(created.exit_status, 0) << created.err;

  auto server = e2e::StartServer(config.Path());
  ASSERT_TRUE(e2e::WaitUntilServing(*server, port)) << server->Output();

  auto journey = support::process::Run({"/usr/bin/env", "node", browser_dir + "/journey.mjs",
                                        "http://127.0.0.1:" + std::to_string(port), "author",
                                        "journey-password"});
  EXPECT_EQ(journey.exit_status, 0) << journey.out << journey.err << server->Output();
  EXPECT_NE(journey.out.find("every step passed"), std::string::npos) << journey.out;
  // The audit's scores are for a person to read.
  if (std::getenv("LIGHTHOUSE") != nullptr) std::cout << journey.out;
}

}  // namespace
