// The stored pictures as the server serves them, over a real socket.
#include "internal/services/media/file_handler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "http/app.h"
#include "http/error.h"
#include "http/testing/raw_client.h"
#include "internal/server/server.h"

namespace {

const std::string kOriginal = "3f2a0b1c2d3e4f5061728394a5b6c7d8-640x480.jpg";
// The hash takes 32 characters and the dash one, so the width starts at index 33, which the
// replace case below relies on.
const std::string kVariant = "3f2a0b1c2d3e4f5061728394a5b6c7d8-480.webp";

// Gives each test a freshly filled directory and a server over it. The process id in the
// directory's name keeps test processes running side by side apart; tests within one process reuse
// the path, which the destructor clears.
class MediaFilesTest : public ::testing::Test {
 protected:
  MediaFilesTest()
      : dir_(std::filesystem::temp_directory_path() /
             ("media-files-test-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_ / "sub");
    Write(kOriginal, "jpeg bytes");
    Write(kVariant, "webp bytes");
    Write("notes.txt", "not a picture");
    Write(".tmp-" + kVariant, "half written");
    Write("sub/" + kVariant, "below");
    // A directory and, next, a link with picture-like names, to show that the kind of file counts
    // too: ReadStored wants a regular file and opens with O_NOFOLLOW.
    std::filesystem::create_directory(dir_ / ("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-480.png"));
    std::filesystem::create_symlink("/etc/hostname",
                                    dir_ / "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb-1.png");

    http::Settings settings;
    // Answers with the error's own status, or 500 for one that carries none, so a test can tell a
    // refused name from a failure.
    settings.error_handler = [](http::Context& ctx, const errors::Error& error) {
      ctx.SetStatus(http::StatusOf(error).value_or(500));
      ctx.SendText(error.Text());
      return errors::Status();
    };
    http::App app(std::move(settings));
    server::AddMediaFiles(app, dir_);
    // Port 0 lets the system pick a free port, which Request reads back from the server.
    auto started = app.Start("127.0.0.1:0");
    EXPECT_TRUE(started) << started.error().Text();
    server_ = std::move(*started);
  }
  ~MediaFilesTest() override {
    // The server goes first, so that it no longer serves from the directory while that is removed.
    server_.reset();
    std::filesystem::remove_all(dir_);
  }

  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }

  // The target goes into the request line as written, so dots and percent escapes reach the server
  // without a client tidying them up first.
  http::testing::Response Request(const std::string& method, const std::string& target) {
    auto response = http::testing::RoundTrip(
        server_->Port(),
        method + " " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
        method == "HEAD");
    EXPECT_TRUE(response) << target;
    return response.value_or(http::testing::Response{});
  }

  std::filesystem::path dir_;
  std::unique_ptr<http::Server> server_;
};

TEST_F(MediaFilesTest, StoredFilesAreServedAsImmutable) {
  const struct {
    std::string method;
    std::string name;
    std::string type;
    std::string body;
  } cases[] = {
      {"GET", kOriginal, "image/jpeg", "jpeg bytes"},
      {"GET", kVariant, "image/webp", "webp bytes"},
      {"HEAD", kVariant, "image/webp", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.name);
    const auto response = Request(c.method, "/media/" + c.name);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.Header("Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(response.Header("Content-Type"), c.type);
    EXPECT_EQ(response.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(response.body, c.body);
  }
}

TEST_F(MediaFilesTest, NothingElseOfTheDirectoryIsServed) {
  // The escaped digits in the replace case spell 480, the name of a file that exists, yet only the
  // plain spelling may be served.
  const std::string cases[] = {
      "/media/notes.txt",
      "/media/.tmp-" + kVariant,
      "/media/sub/" + kVariant,
      "/media/sub%2F" + kVariant,
      "/media/sub%2f" + kVariant,
      "/media/..%2Fmedia%2F" + kVariant,
      "/media/../media/" + kVariant,
      "/media/%2e%2e",
      "/media/" + std::string(kVariant).replace(33, 3, "%34%38%30"),
      "/media/",
      "/media",
      "/media/sub",
      "/media/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-480.png",
      "/media/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb-1.png",
      "/media/cccccccccccccccccccccccccccccccc-480.png",
  };
  for (const std::string& target : cases) {
    SCOPED_TRACE(target);
    const auto response = Request("GET", target);
    EXPECT_EQ(response.status, 404);
    // The handler sets the header only once it has content, so a name without a file does not get
    // the year-long caching.
    EXPECT_FALSE(response.Header("Cache-Control").has_value());
  }
}

// Pages name the widths made today; a picture uploaded when fewer were made lacks some of them.
TEST_F(MediaFilesTest, AMissingWidthOfAnOlderUploadIsServedFromTheNearestFileOfItsType) {
  const std::string old = "dddddddddddddddddddddddddddddddd";
  // Each file's content ends in its own suffix, so the body tells which file stood in.
  for (const char* file : {"-2000x1000.jpg", "-480.jpg", "-480.webp", "-720.jpg", "-720.webp",
                           "-960.webp", "-1600.webp", "-2000.webp"}) {
    Write(old + file, std::string("content of ") + file);
  }
  // The widest WebP file of this picture, there to show that the narrowest covering one wins: for
  // 652 the 720 file is served, not this one.
  Write(old + "-5000.webp", "wider than needed");
  const std::string small = "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee";
  for (const char* file : {"-700x400.png", "-480.png", "-480.webp", "-700.webp"}) {
    Write(small + file, std::string("content of ") + file);
  }
  // The link has exactly the wanted name, yet ReadStored does not open it and StandIn skips it by
  // its symlink_status, which leaves the 700 file as the widest.
  std::filesystem::create_symlink(dir_ / (old + "-1600.webp"), dir_ / (small + "-1340.webp"));
  // For "-960.jpg" the JPEG files are 480, 720 and 2000 wide, so only the original covers it. For
  // "-720.png" the PNG files are 480 and 700 wide, so the widest is taken.
  const struct {
    std::string name;
    std::string served;  // empty: not found
  } cases[] = {
      {old + "-652.webp", "-720.webp"},
      {old + "-760.webp", "-960.webp"},
      {old + "-1340.webp", "-1600.webp"},
      {old + "-360.webp", "-480.webp"},
      {old + "-960.jpg", "-2000x1000.jpg"},  // the original is its type's widest file
      {small + "-652.webp", "-700.webp"},
      {small + "-860.webp", "-700.webp"},  // nothing as wide: the widest
      {small + "-720.png", "-700x400.png"},
      {small + "-1340.webp", "-700.webp"},  // a link by that name is no file of the picture
      {old + "-123.webp", ""},              // no width a page names
      {old + "-480.gif", ""},               // no file of that type
      {"ffffffffffffffffffffffffffffffff-652.webp", ""},
      {small + "-1000x500.png", ""},  // an original stands for no other
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = Request("GET", "/media/" + c.name);
    if (c.served.empty()) {
      EXPECT_EQ(response.status, 404);
      continue;
    }
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "content of " + c.served);
    EXPECT_EQ(response.Header("Cache-Control"), "public, max-age=86400");
    EXPECT_EQ(response.Header("X-Content-Type-Options"), "nosniff");
  }
}

}  // namespace
