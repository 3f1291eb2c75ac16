// The sealed files that large kept bodies are sent from: their bytes, their seals, the bound on
// how many are open, and that each is closed with its owner.
#include "http/body_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "http/testing/descriptors.h"

namespace {

// Bytes that are not one repeated value, so that a misplaced offset shows.
std::string Body(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

class BodyFileTest : public ::testing::Test {
 protected:
  void TearDown() override { http::BodyFile::SetLimitForTesting(0); }
};

TEST_F(BodyFileTest, HoldsExactlyTheBytesAndRefusesEveryChange) {
  const std::string bytes = Body(3 * 1024 * 1024 + 17);
  const http::BodyFile file = http::BodyFile::Of(bytes);
  const int descriptor = file.Descriptor();
  ASSERT_GE(descriptor, 0);
  EXPECT_EQ(http::testing::FileContents(descriptor), bytes);
  EXPECT_EQ(::fcntl(descriptor, F_GET_SEALS),
            F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  EXPECT_LT(::pwrite(descriptor, "x", 1, 0), 0);
  EXPECT_LT(::pwrite(descriptor, "x", 1, static_cast<off_t>(bytes.size())), 0);
  EXPECT_NE(::ftruncate(descriptor, 1), 0);
  EXPECT_NE(::fcntl(descriptor, F_ADD_SEALS, 0), 0);
  EXPECT_EQ(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST_F(BodyFileTest, SmallBodiesGetNoFile) {
  const std::size_t descriptors = http::testing::OpenDescriptors();
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, http::BodyFile::kMinimumBytes - 1}) {
    EXPECT_EQ(http::BodyFile::Of(Body(size)).Descriptor(), -1) << size;
  }
  EXPECT_GE(http::BodyFile::Of(Body(http::BodyFile::kMinimumBytes)).Descriptor(), 0);
  EXPECT_EQ(http::testing::OpenDescriptors(), descriptors);
  EXPECT_EQ(http::BodyFile::InUse(), 0u);
}

TEST_F(BodyFileTest, DefaultLimitLeavesMostDescriptorsToConnections) {
  const std::size_t limit = http::BodyFile::Limit();
  EXPECT_GE(limit, 1u);
  EXPECT_LE(limit, 1024u);
  rlimit descriptors{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);
  if (descriptors.rlim_cur != RLIM_INFINITY) {
    EXPECT_LE(limit * 8, descriptors.rlim_cur);
  }
}

// Past the limit a body has no file (and goes out from memory); a file closed gives its place to
// the next one, and every one is closed with its owner, moved or not.
TEST_F(BodyFileTest, OpenFilesStayWithinTheLimitAndCloseWithTheirOwners) {
  http::BodyFile::SetLimitForTesting(2);
  const std::string bytes = Body(http::BodyFile::kMinimumBytes * 2);
  const std::size_t descriptors = http::testing::OpenDescriptors();
  {
    http::BodyFile first = http::BodyFile::Of(bytes);
    std::vector<http::BodyFile> kept;
    kept.push_back(http::BodyFile::Of(bytes));
    http::BodyFile over = http::BodyFile::Of(bytes);
    EXPECT_GE(first.Descriptor(), 0);
    EXPECT_GE(kept.front().Descriptor(), 0);
    EXPECT_EQ(over.Descriptor(), -1);
    EXPECT_EQ(http::BodyFile::InUse(), 2u);
    EXPECT_EQ(http::testing::OpenDescriptors(), descriptors + 2);

    first = http::BodyFile();  // closes it
    EXPECT_EQ(http::BodyFile::InUse(), 1u);
    http::BodyFile again = http::BodyFile::Of(bytes);
    EXPECT_GE(again.Descriptor(), 0);
    http::BodyFile moved = std::move(again);
    EXPECT_EQ(again.Descriptor(), -1);  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(http::testing::FileContents(moved.Descriptor()), bytes);
    EXPECT_EQ(http::testing::OpenDescriptors(), descriptors + 2);
  }
  EXPECT_EQ(http::BodyFile::InUse(), 0u);
  EXPECT_EQ(http::testing::OpenDescriptors(), descriptors);
}

// Threads that send the same kept bytes at once make one file between them: the one that comes
// first makes it, the others send from memory meanwhile, and afterwards all get that file.
TEST_F(BodyFileTest, LazyFileIsMadeOnceUnderConcurrency) {
  const std::string bytes = Body(4 * 1024 * 1024);
  const std::size_t descriptors = http::testing::OpenDescriptors();
  {
    http::LazyBodyFile lazy;
    std::vector<int> seen(16, -2);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&, i] { seen[i] = lazy.For(bytes); });
    }
    for (std::thread& thread : threads) thread.join();
    const int made = lazy.For(bytes);
    ASSERT_GE(made, 0);
    for (const int descriptor : seen) EXPECT_TRUE(descriptor == made || descriptor == -1);
    EXPECT_EQ(http::BodyFile::InUse(), 1u);
    EXPECT_EQ(http::testing::OpenDescriptors(), descriptors + 1);
    EXPECT_EQ(http::testing::FileContents(made), bytes);
  }
  EXPECT_EQ(http::testing::OpenDescriptors(), descriptors);

  http::LazyBodyFile small;
  EXPECT_EQ(small.For("tiny"), -1);
  EXPECT_EQ(small.For("tiny"), -1);
}

}  // namespace
