/*
 * Runs both routes in a real server over a temporary static directory and checks the answers byte
 * by byte. The fixture starts the server at the first Get, so a test can fill the directory
 * beforehand. The icon test walks the file's directory of images and checks that each entry points
 * at PNG data inside the body.
 */
#include "internal/services/handler/site_files/site_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "http/app.h"
#include "http/testing/raw_client.h"

namespace {

// An application with both routes, over a static directory that may hold files of the same names.
class SiteFilesTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side out of each other's directory.
  SiteFilesTest()
      : web_(std::filesystem::temp_directory_path() /
             ("site-files-test-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(web_);
  }
  ~SiteFilesTest() override { std::filesystem::remove_all(web_); }

  http::testing::Response Get(const std::string& path) {
    // Later calls in the same test reuse the running server.
    if (server_ == nullptr) {
      http::App app;
      app.Static(web_.string());
      auto site = site::Resolve("https://blog.example.ru", "", "", "");
      app.Get("/robots.txt", site_files::RobotsHandler(*site));
      app.Get("/favicon.ico", site_files::FaviconHandler());
      // Port 0 lets the system pick a free port, which Port() then reports to the client.
      auto server = app.Start("127.0.0.1:0");
      EXPECT_TRUE(server.has_value());
      server_ = std::move(*server);
    }
    auto response =
        http::testing::RoundTrip(server_->Port(), "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(response.has_value()) << path;
    return response.value_or(http::testing::Response{});
  }

  std::filesystem::path web_;
  std::unique_ptr<http::Server> server_;
};

TEST_F(SiteFilesTest, RobotsKeepCrawlersOutOfTheAdministrationAndNameTheSitemap) {
  auto response = Get("/robots.txt");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(response.body,
            "User-agent: *\nAllow: /\nDisallow: /admin\nDisallow: /metrics\nDisallow: /search\n"
            "\nSitemap: https://blog.example.ru/sitemap.xml\n");
}

TEST_F(SiteFilesTest, FaviconIsAnIconOfThreePngSizes) {
  auto response = Get("/favicon.ico");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.Header("Content-Type"), "image/x-icon");
  const std::string& ico = response.body;
  // A 6-byte header and three 16-byte entries make 54 bytes. The last entry starts at 38 and its
  // final field ends at byte 53, so the reads below stay inside the body.
  ASSERT_GE(ico.size(), 6u + 3 * 16);
  // The explicit length is needed because the literal starts with a NUL and would otherwise
  // compare as an empty string.
  EXPECT_EQ(ico.substr(0, 6), std::string("\0\0\1\0\3\0", 6));
  // Reads four bytes, lowest first: 1, 2, 0, 0 give 513. The cast to an unsigned byte stops values
  // from 0x80 up being sign-extended into the higher bits.
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(ico[at])) | std::uint32_t(std::uint8_t(ico[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(ico[at + 2])) << 16 |
           std::uint32_t(std::uint8_t(ico[at + 3])) << 24;
  };
  for (int i = 0; i < 3; ++i) {
    const std::size_t entry = 6 + 16 * i;
    const int side = std::uint8_t(ico[entry]);
    EXPECT_EQ(side, i == 0 ? 16 : i == 1 ? 32 : 48);
    const std::uint32_t size = u32(entry + 8);
    const std::uint32_t offset = u32(entry + 12);
    // Added in 64 bits, since a 32-bit sum of a corrupt offset and size could wrap round and pass
    // the check.
    ASSERT_LE(std::uint64_t(offset) + size, ico.size()) << side;
    EXPECT_EQ(ico.substr(offset, 8), "\x89PNG\r\n\x1a\n") << side;
  }
}

// Both files must be written before the first Get, which starts the server.
TEST_F(SiteFilesTest, FilesOfTheStaticDirectoryTakeTheirPlace) {
  std::ofstream(web_ / "robots.txt") << "User-agent: *\nDisallow: /\n";
  std::ofstream(web_ / "favicon.ico") << "own icon";
  EXPECT_EQ(Get("/robots.txt").body, "User-agent: *\nDisallow: /\n");
  EXPECT_EQ(Get("/favicon.ico").body, "own icon");
}

}  // namespace
