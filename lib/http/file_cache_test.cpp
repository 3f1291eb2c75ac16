// The static files kept in memory, with a clock the test moves: how long a file is kept, and how
// long a path that names nothing is taken to name nothing.
#include "http/file_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "compress/compress.h"
#include "compress/testing/decode.h"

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

  // What is served once the directory's watch has taken in a change, which it does in
  // microseconds; asked until then (and for a few seconds at most).
  std::string ServedOnceNoticed(const std::string& path, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string served = Served(path);
    while (served != expected && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      served = Served(path);
    }
    return served;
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

// A path that named nothing is remembered as such, but never past a change: whatever way the
// file appears, it is served as soon as the change is noticed, with no time passing on the
// cache's clock.
TEST_F(FileCacheTest, AFileThatAppearsIsServedAtOnce) {
  const struct {
    const char* path;
    std::function<void()> make;
    const char* served;
  } cases[] = {
      {"/late.css", [this] { Write("late.css", "p{}"); }, "p{}"},
      {"/", [this] { Write("index.html", "<p>home</p>"); }, "<p>home</p>"},
      {"/js/new.js",
       [this] {
         fs::create_directory(root_ / "js");
         Write("js/new.js", "go()");
       },
       "go()"},
      {"/js/later.js", [this] { Write("js/later.js", "later()"); }, "later()"},
      {"/docs/",
       [this] {
         fs::create_directory(root_ / "docs");
         Write("docs/index.html", "<p>docs</p>");
       },
       "<p>docs</p>"},
      {"/alias.css", [this] { fs::create_symlink(root_ / "style.css", root_ / "alias.css"); },
       "body{}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Served(c.path), "-") << c.path;
    EXPECT_EQ(Served(c.path), "-") << c.path << ", asked again";
    c.make();
    EXPECT_EQ(ServedOnceNoticed(c.path, c.served), c.served) << c.path;
  }
}

TEST_F(FileCacheTest, LargeFilesAreOpenedForEveryRequest) {
  Write("big.bin", std::string(http::FileCache::kLargest + 1, 'x'));
  const auto found = cache_.Find("/big.bin");
  EXPECT_FALSE(found.cached);
  ASSERT_TRUE(found.opened);
  EXPECT_EQ(found.opened->Size(), http::FileCache::kLargest + 1);
}

std::string StyleSheet(std::size_t bytes) {
  std::string css;
  for (int i = 0; css.size() < bytes; ++i) {
    css += ".card-" + std::to_string(i) + " { margin: " + std::to_string(i % 17) +
           "px auto; color: #" + std::to_string(100000 + i * 7919 % 900000) + "; }\n";
  }
  return css;
}

// Text is coded as it enters the cache; an unchanged file re-entering keeps its coded forms
// (the same ones, not coded again), a changed one gets new ones.
TEST_F(FileCacheTest, TextIsCodedOncePerContent) {
  const std::string first = StyleSheet(8000);
  Write("site.css", first);
  const auto entered = cache_.Find("/site.css").cached;
  ASSERT_TRUE(entered);
  ASSERT_TRUE(entered->codings->Varies());
  EXPECT_EQ(compress::testing::Decode(compress::Coding::kGzip, entered->codings->gzip), first);
  EXPECT_EQ(compress::testing::Decode(compress::Coding::kBrotli, entered->codings->brotli), first);

  now_ += 10s;
  const auto again = cache_.Find("/site.css").cached;
  ASSERT_TRUE(again);
  EXPECT_NE(again, entered) << "read again once its time is up";
  EXPECT_EQ(again->codings, entered->codings) << "an unchanged file is not coded again";

  const std::string second = first + ".late { }\n";
  Write("site.css", second);
  now_ += 10s;
  const auto changed = cache_.Find("/site.css").cached;
  ASSERT_TRUE(changed);
  EXPECT_NE(changed->codings, entered->codings);
  EXPECT_EQ(compress::testing::Decode(compress::Coding::kBrotli, changed->codings->brotli), second);
}

// What is not worth coding is kept as it is: files below the minimum, types that are compressed
// already, and content a coding would not shrink.
TEST_F(FileCacheTest, OnlyTextWorthCodingIsCoded) {
  std::mt19937 random(7);
  std::string noise(4000, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const struct {
    const char* name;
    std::string content;
    bool coded;
  } cases[] = {
      {"page.html", StyleSheet(4000), true},
      {"editor.js", StyleSheet(4000), true},
      {"data.json", StyleSheet(4000), true},
      {"icon.svg", StyleSheet(4000), true},
      {"notes.txt", StyleSheet(4000), true},
      {"feed.xml", StyleSheet(4000), true},
      {"almost.css", StyleSheet(2000).substr(0, compress::kMinimumBytes - 1), false},
      {"enough.css", StyleSheet(2000).substr(0, compress::kMinimumBytes), true},
      {"photo.png", StyleSheet(4000), false},
      {"font.woff2", StyleSheet(4000), false},
      {"unknown.bin", StyleSheet(4000), false},
      {"noise.txt", noise, false},
  };
  for (const auto& c : cases) {
    Write(c.name, c.content);
    const auto found = cache_.Find(std::string("/") + c.name).cached;
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ(found->content, c.content) << c.name;
    EXPECT_EQ(found->codings->Varies(), c.coded) << c.name;
  }
}

}  // namespace
