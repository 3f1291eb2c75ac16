/*
 * Feeds ReplyReader literal lines and checks both the replies it builds and the lines it refuses.
 */
#include "smtp/reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ReplyReader, CollectsSingleAndMultiLineReplies) {
  smtp::ReplyReader reader;
  EXPECT_EQ(reader.Feed("250-smtp.test"), false);
  EXPECT_EQ(reader.Feed("250-AUTH LOGIN PLAIN"), false);
  EXPECT_EQ(reader.Feed("250 STARTTLS"), true);
  smtp::Reply reply = reader.Take();
  EXPECT_EQ(reply.code, 250);
  EXPECT_EQ(reply.lines, (std::vector<std::string>{"smtp.test", "AUTH LOGIN PLAIN", "STARTTLS"}));
  EXPECT_EQ(reply.Text(), "smtp.test\nAUTH LOGIN PLAIN\nSTARTTLS");

  // The same reader goes on after Take: had the 250 lines stayed, 354 would fail as a different
  // code.
  EXPECT_EQ(reader.Feed("354"), true);
  reply = reader.Take();
  EXPECT_EQ(reply.code, 354);
  EXPECT_EQ(reply.Text(), "");
}

TEST(ReplyReader, RefusesLinesThatAreNoReply) {
  for (std::string_view line :
       {"", "25", "abc", "250x", "2500 ok", "099 low", "600 high", "+OK pop3", "250_ok"}) {
    // A fresh reader for each line, so a refusal can only come from the line itself.
    smtp::ReplyReader reader;
    EXPECT_FALSE(reader.Feed(line).has_value()) << line;
  }
  smtp::ReplyReader reader;
  ASSERT_TRUE(reader.Feed("250-first").has_value());
  EXPECT_FALSE(reader.Feed("550 second").has_value());
}

}  // namespace
