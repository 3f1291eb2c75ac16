// Which kept bodies are handed to the engine with a sealed file, that the file holds the bytes
// that are sent, and that the files are as many as the limit allows and close when a flush drops
// their pages (and the last answer that sends them is done).
#include "internal/services/cache/response.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "http/body_file.h"
#include "http/exchange.h"
#include "http/testing/descriptors.h"
#include "internal/services/cache/cache.h"

namespace cache {
namespace {

// Bytes no coding makes much smaller, so that a coded body is as large as the page.
std::string Incompressible(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// One answer as the engine would send it.
struct Answer {
  explicit Answer(std::string_view accept_encoding = {}) {
    if (!accept_encoding.empty()) {
      exchange.request.set(boost::beast::http::field::accept_encoding,
                           std::string(accept_encoding));
    }
  }
  http::Exchange exchange;
  http::Context context{exchange};
};

class ServeRenderingTest : public ::testing::Test {
 protected:
  void TearDown() override { http::BodyFile::SetLimitForTesting(0); }
};

TEST_F(ServeRenderingTest, LargeKeptBodiesGoWithAFileOfTheBytesSent) {
  const std::size_t large = http::BodyFile::kMinimumBytes * 3;
  const auto now = timeutil::MidnightUtc(2026, 5, 1);
  const struct {
    const char* what;
    std::size_t size;
    bool kept;
    const char* accept_encoding;
    bool file;
  } cases[] = {
      {"large, kept", large, true, "", true},
      {"large, kept, brotli", large, true, "br", true},
      {"large, kept, gzip", large, true, "gzip", true},
      {"small, kept", http::BodyFile::kMinimumBytes - 1, true, "", false},
      // Rendered for this answer alone: a file would be made for one send and dropped.
      {"large, not kept", large, false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto rendering = std::make_shared<const Rendering>(
        Incompressible(c.size),
        c.kept ? Validity::Forever() : Validity::Of(now, tmpl::ClockUse::kUnbounded));
    Answer answer(c.accept_encoding);
    ServeRendering(answer.context, rendering, "text/html; charset=utf-8");
    ASSERT_TRUE(answer.exchange.shared_body);
    const std::string& sent = *answer.exchange.shared_body;
    EXPECT_EQ(answer.exchange.shared_body_file >= 0, c.file);
    if (c.file) {
      EXPECT_TRUE(http::testing::FileContents(answer.exchange.shared_body_file) == sent);
    }
    // A second answer sends from the same file.
    Answer again(c.accept_encoding);
    ServeRendering(again.context, rendering, "text/html; charset=utf-8");
    EXPECT_EQ(again.exchange.shared_body_file, answer.exchange.shared_body_file);
  }
  EXPECT_EQ(http::BodyFile::InUse(), 0u);
}

// The page cache's pages hold their files: a flush closes them, except while an answer that
// still sends one holds its rendering. Past the limit, a page goes out from memory.
TEST_F(ServeRenderingTest, FilesStayWithinTheLimitAndCloseWhenAFlushDropsTheirPages) {
  http::BodyFile::SetLimitForTesting(2);
  const std::size_t descriptors = http::testing::OpenDescriptors();
  Store<Page> pages;
  for (const char* key : {"/", "/a", "/b"}) {
    pages.Set(key, Page::Finished(Incompressible(http::BodyFile::kMinimumBytes * 2)));
  }
  std::vector<std::unique_ptr<Answer>> answers;
  for (const char* key : {"/", "/a", "/b"}) {
    answers.push_back(std::make_unique<Answer>());
    ServeRendering(answers.back()->context, pages.Find(key)->memo().Current(), "text/html");
  }
  EXPECT_GE(answers[0]->exchange.shared_body_file, 0);
  EXPECT_GE(answers[1]->exchange.shared_body_file, 0);
  EXPECT_EQ(answers[2]->exchange.shared_body_file, -1);
  EXPECT_EQ(answers[2]->exchange.shared_body->size(), http::BodyFile::kMinimumBytes * 2);
  EXPECT_EQ(http::testing::OpenDescriptors(), descriptors + 2);

  answers.erase(answers.begin() + 1);  // done sending "/a"
  pages.FlushAll();
  // "/a" is gone; "/" is still being sent, so its file stays open until that answer is done.
  EXPECT_EQ(http::testing::OpenDescriptors(), descriptors + 1);
  EXPECT_EQ(http::BodyFile::InUse(), 1u);
  answers.clear();
  EXPECT_EQ(http::testing::OpenDescriptors(), descriptors);
  EXPECT_EQ(http::BodyFile::InUse(), 0u);
}

}  // namespace
}  // namespace cache
