#include "http/response_date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/http_date.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::sys_days;

// The text is kept per second: it must change exactly when the second does, in either
// direction (the wall clock may be set back), and never show a stale second.
TEST(ResponseDateTest, FollowsTheSecondBothWays) {
  using namespace std::chrono_literals;
  const std::chrono::system_clock::time_point start =
      sys_days(std::chrono::year(2026) / 12 / 31) + 23h + 59min + 59s;
  const struct {
    std::chrono::system_clock::time_point when;
    std::string text;
  } cases[] = {
      {start, "Thu, 31 Dec 2026 23:59:59 GMT"},
      {start + milliseconds(999), "Thu, 31 Dec 2026 23:59:59 GMT"},
      {start + seconds(1), "Fri, 01 Jan 2027 00:00:00 GMT"},
      {start + milliseconds(1500), "Fri, 01 Jan 2027 00:00:00 GMT"},
      {start - milliseconds(1), "Thu, 31 Dec 2026 23:59:58 GMT"},
      {start, "Thu, 31 Dec 2026 23:59:59 GMT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(http::ResponseDate(c.when), c.text);
    EXPECT_EQ(http::ResponseDate(c.when), http::FormatHttpDate(c.when));
  }
}

}  // namespace
