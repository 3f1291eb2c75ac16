#include "internal/services/mailer/report_throttle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using mailer::ReportThrottle;
using mailer::ThrottledMail;
using std::chrono::seconds;
using Mails = std::vector<ThrottledMail>;

const ReportThrottle::Clock::time_point kStart{};

ThrottledMail First(std::string text) { return {std::move(text), 0, false}; }
ThrottledMail Count(std::string text, std::uint64_t repeats) {
  return {std::move(text), repeats, false};
}
ThrottledMail Overflow(std::string text, std::uint64_t repeats) {
  return {std::move(text), repeats, true};
}

// One step of a scripted run: the errors noted at `at` seconds after the start, then what the
// windows that ended by then give.
struct Step {
  int at;
  std::vector<std::string> errors;
  Mails mailed_at_once;
  Mails expired;
};

void Play(ReportThrottle& throttle, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE("at " + std::to_string(step.at) + " s");
    const auto now = kStart + seconds(step.at);
    Mails mailed;
    for (const auto& text : step.errors) {
      if (auto mail = throttle.Note(text, now)) mailed.push_back(*mail);
    }
    EXPECT_EQ(mailed, step.mailed_at_once);
    EXPECT_EQ(throttle.Expire(now), step.expired);
  }
}

TEST(ReportThrottleTest, OneMailPerTextAndWindowWithTheCountInTheNext) {
  ReportThrottle throttle({.window = seconds(600)});
  const std::vector<std::string> hundred(100, "db down");
  Play(throttle, {
                     {0, hundred, {First("db down")}, {}},
                     // Another text has a window of its own.
                     {10, {"template failed", "db down"}, {First("template failed")}, {}},
                     {599, {"db down"}, {}, {}},
                     // The window ends: 101 repeats counted, one summary, a new window opens.
                     {600, {}, {}, {Count("db down", 101)}},
                     // The other text's window ends without a repeat: forgotten, no mail.
                     {610, {"db down"}, {}, {}},
                     {1200, {}, {}, {Count("db down", 1)}},
                     // A window without repeats forgets the text; its next time is mailed at once.
                     {1800, {}, {}, {}},
                     {1801, {"db down", "db down"}, {First("db down")}, {}},
                 });
  EXPECT_EQ(throttle.NextExpiry(), kStart + seconds(1801 + 600));
}

TEST(ReportThrottleTest, TextsBeyondTheLimitShareOneOverflowEntry) {
  ReportThrottle throttle({.window = seconds(60), .texts = 2});
  Play(throttle,
       {
           {0, {"a", "b", "c", "d", "a", "e"}, {First("a"), First("b"), Overflow("c", 0)}, {}},
           {60, {}, {}, {Count("a", 1), Overflow("c", 2)}},
           // "b" was forgotten, which makes room for a new text again.
           {61, {"f"}, {First("f")}, {}},
       });
}

TEST(ReportThrottleTest, FlushSumsUpEveryCountAndForgetsAll) {
  ReportThrottle throttle({.window = seconds(60)});
  Play(throttle, {{0, {"a", "a", "a", "b"}, {First("a"), First("b")}, {}}});
  EXPECT_EQ(throttle.Flush(), Mails{Count("a", 2)});
  EXPECT_EQ(throttle.NextExpiry(), std::nullopt);
  EXPECT_EQ(throttle.Note("a", kStart + seconds(1)), First("a"));
}

TEST(ReportThrottleTest, LongTextsAreComparedAndKeptCutAtACharacter) {
  ReportThrottle throttle({.text_bytes = 5});
  // "ab" and two two-byte letters: the cut falls inside the second letter and moves before it.
  auto mail = throttle.Note("abжжtail one", kStart);
  ASSERT_TRUE(mail.has_value());
  EXPECT_EQ(mail->text, "abж");
  EXPECT_EQ(throttle.Note("abжжtail two", kStart), std::nullopt) << "same text up to the cut";
}

TEST(ReportThrottleTest, BodiesKeepTheTextAndAddTheSummaryLine) {
  ReportThrottle throttle({.window = std::chrono::minutes(10), .texts = 256});
  const struct {
    ThrottledMail mail;
    std::string body;
  } cases[] = {
      {First("pq: connection refused"), "pq: connection refused"},
      {Count("pq: connection refused", 2856),
       "pq: connection refused\n\n(The same error occurred 2856 more times within 10 minutes of "
       "the previous mail of it; they were counted, not mailed.)"},
      {Count("x", 1),
       "x\n\n(The same error occurred 1 more time within 10 minutes of the previous mail of it; "
       "it was counted, not mailed.)"},
      {Overflow("y", 0),
       "y\n\n(Errors of more than 256 different texts within 10 minutes: this one and every "
       "further new text are counted together, not mailed one by one, until the window ends.)"},
      {Overflow("y", 7),
       "y\n\n(7 more errors with texts beyond the 256 followed within 10 minutes occurred; they "
       "were counted, not mailed. The text above is the first of them.)"},
  };
  for (const auto& c : cases) EXPECT_EQ(throttle.Body(c.mail), c.body);
}

}  // namespace
