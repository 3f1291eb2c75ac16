// The static files kept in memory, with a clock the test moves: how long a file is kept, and what
// is never kept.
#include "http/file_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FileCacheTest : public ::testing::Test {
 protected:
  FileCacheTest() { Write("style.css", "body{}"); }

  static fs::path MakeRoot() {
    char pattern[] = "/tmp/http_file_cache_XXXXXX";
    return ::mkdtemp(pattern);
  }
  ~FileCacheTest() override { fs::remove_all(root_); }

  void Write(const std::string& name, const std::string& content) {
    std::ofstream(root_ / name, std::ios::binary | std::ios::trunc) << content;
  }

  // The content served for a path, "-" when nothing is there.
  std::string Served(const std::string& path) {
    http::FileCache::Found found = cache_.Find(path);
    if (found.cached) return found.cached->content;
    return found.opened ? "(opened)" : "-";
  }

  fs::path root_ = MakeRoot();
  std::chrono::steady_clock::time_point now_{};
  http::StaticFiles files_{root_.string()};
  http::FileCache cache_{files_, [this] { return now_; }};
};

TEST_F(FileCacheTest, FilesAreKeptForTenSecondsThenReadAgain) {
  const auto first = cache_.Find("/style.css");
  ASSERT_TRUE(first.cached);
  EXPECT_EQ(first.cached->content, "body{}");
  EXPECT_EQ(first.cached->content_type, "text/css; charset=utf-8");
  EXPECT_FALSE(first.cached->last_modified.empty());

  Write("style.css", "body{color:red}");
  now_ += 9s;
  EXPECT_EQ(Served("/style.css"), "body{}") << "the old form, within the time it is kept";
  now_ += 1s;
  EXPECT_EQ(Served("/style.css"), "body{color:red}");

  fs::remove(root_ / "style.css");
  EXPECT_EQ(Served("/style.css"), "body{color:red}");
  now_ += 10s;
  EXPECT_EQ(Served("/style.css"), "-") << "a removed file goes once its time is up";
}

TEST_F(FileCacheTest, MissingPathsAreNeverKept) {
  EXPECT_EQ(Served("/late.css"), "-");
  Write("late.css", "p{}");
  EXPECT_EQ(Served("/late.css"), "p{}") << "a file that appears is served at once";
}

TEST_F(FileCacheTest, LargeFilesAreOpenedForEveryRequest) {
  Write("big.bin", std::string(http::FileCache::kLargest + 1, 'x'));
  const auto found = cache_.Find("/big.bin");
  EXPECT_FALSE(found.cached);
  ASSERT_TRUE(found.opened);
  EXPECT_EQ(found.opened->Size(), http::FileCache::kLargest + 1);
}

}  // namespace
