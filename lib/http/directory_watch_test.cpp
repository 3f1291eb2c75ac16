// What the directory watch notices: every way a name can appear below the directory, in
// directories that existed, that were made, or that were moved in whole; and when it gives up.
#include "http/directory_watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// mkdtemp writes the name over the X's, hence the writable array; the returned path copies it
// before the array goes.
fs::path MakeDirectory() {
  char pattern[] = "/tmp/http_directory_watch_XXXXXX";
  return ::mkdtemp(pattern);
}

// The temporary stream closes at the end of the statement, so the file is there, with its content,
// on return.
void Write(const fs::path& path) { std::ofstream(path) << "x"; }

// The watch's thread takes a notice in microseconds after the change; a test asks until it has.
std::optional<std::uint64_t> GenerationOnceMoved(const http::DirectoryWatch& watch,
                                                 std::optional<std::uint64_t> before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::optional<std::uint64_t> now = watch.Generation();
  // Giving up ends the wait too, as nullopt differs from any number. After 5 seconds the old value
  // comes back, and the caller's check fails.
  while (now == before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    now = watch.Generation();
  }
  return now;
}

class DirectoryWatchTest : public ::testing::Test {
 protected:
  // Runs after the members are made, so root_ exists; the tree is there before a test starts its
  // watch.
  DirectoryWatchTest() { fs::create_directories(root_ / "css" / "deep"); }
  ~DirectoryWatchTest() override {
    fs::remove_all(root_);
    fs::remove_all(outside_);
  }

  fs::path root_ = MakeDirectory();
  // Made beside root_ so that both lie on one file system, since a rename cannot cross to another.
  fs::path outside_ = MakeDirectory();
};

TEST_F(DirectoryWatchTest, EveryWayANameAppearsMovesTheGeneration) {
  http::DirectoryWatch watch(root_.string());
  // The cases run in order on one tree and one watch, and build on each other: "js" is made before
  // a file goes into it, and home.html is linked before it is removed.
  const struct {
    const char* change;
    std::function<void(const fs::path& root, const fs::path& outside)> make;
  } cases[] = {
      {"a file at the top", [](auto& root, auto&) { Write(root / "index.html"); }},
      {"a file in a directory that existed",
       [](auto& root, auto&) { Write(root / "css" / "deep" / "a.css"); }},
      {"a directory made", [](auto& root, auto&) { fs::create_directory(root / "js"); }},
      {"a file in the directory made", [](auto& root, auto&) { Write(root / "js" / "a.js"); }},
      {"a tree moved in",
       [](auto& root, auto& outside) {
         // Built where nothing is watched, so the root's watch hears of "fonts" alone. The next
         // case then writes into "inner", which is noticed only if the watch walked the tree it
         // took in.
         fs::create_directories(outside / "fonts" / "inner");
         fs::rename(outside / "fonts", root / "fonts");
       }},
      {"a file deep in the tree moved in",
       [](auto& root, auto&) { Write(root / "fonts" / "inner" / "a.woff2"); }},
      {"a file moved in",
       [](auto& root, auto& outside) {
         Write(outside / "robots.txt");
         fs::rename(outside / "robots.txt", root / "robots.txt");
       }},
      {"a link made",
       [](auto& root, auto&) { fs::create_symlink(root / "index.html", root / "home.html"); }},
      {"a mode changed", [](auto& root, auto&) { ::chmod((root / "index.html").c_str(), 0600); }},
      {"a file removed", [](auto& root, auto&) { fs::remove(root / "home.html"); }},
  };
  std::optional<std::uint64_t> before = watch.Generation();
  ASSERT_TRUE(before);
  EXPECT_EQ(watch.Generation(), before) << "nothing changed";
  for (const auto& c : cases) {
    c.make(root_, outside_);
    const std::optional<std::uint64_t> after = GenerationOnceMoved(watch, before);
    ASSERT_TRUE(after) << c.change;
    EXPECT_NE(after, before) << c.change;
    before = after;
  }
}

TEST_F(DirectoryWatchTest, GivesUpWhereNamesCouldNoLongerBeFollowed) {
  const struct {
    const char* change;
    std::function<void(const fs::path& root, const fs::path& outside)> make;
  } cases[] = {
      {"a directory renamed", [](auto& root, auto&) { fs::rename(root / "css", root / "style"); }},
      {"the root removed", [](auto& root, auto&) { fs::remove_all(root); }},
      {"the root moved", [](auto& root, auto& outside) { fs::rename(root, outside / "moved"); }},
  };
  // A root and a watch for each case, since a watch that gave up stays so.
  for (const auto& c : cases) {
    const fs::path root = MakeDirectory();
    fs::create_directories(root / "css");
    http::DirectoryWatch watch(root.string());
    const std::optional<std::uint64_t> before = watch.Generation();
    ASSERT_TRUE(before) << c.change;
    c.make(root, outside_);
    std::optional<std::uint64_t> after = GenerationOnceMoved(watch, before);
    // A removal may move the generation first (the children go), then give up.
    if (after) after = GenerationOnceMoved(watch, after);
    EXPECT_FALSE(after) << c.change;
    Write(outside_ / "later");
    EXPECT_FALSE(watch.Generation()) << c.change << ": for good";
    // Finds nothing after the root was removed or moved, which is no error; the moved one goes
    // with outside_.
    fs::remove_all(root);
  }
}

// An empty root ends the constructor before a descriptor is opened, a missing one when its watch
// is refused; in both cases the thread is never started.
TEST(DirectoryWatch, ARootThatIsNotThereCannotBeFollowed) {
  EXPECT_FALSE(http::DirectoryWatch("").Generation());
  EXPECT_FALSE(http::DirectoryWatch("/nonexistent/directory").Generation());
}

}  // namespace
