// The outbox against a real SMTP conversation on loopback: reports never wait for the server, one
// mail per text and window goes out, and stopping gives waiting mails a bounded chance.
#include "internal/services/mailer/report_outbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/services/mailer/mailer.h"
#include "support/smtp_server.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::shared_ptr<mailer::Service> MailerFor(const support::smtp::Server& smtp,
                                           std::chrono::milliseconds reply_timeout = 5s) {
  smtp::Options transport;
  transport.replyTimeout = reply_timeout;
  return mailer::MakeService({"127.0.0.1", smtp.Port(), "robot@blog.test", "secret"}, transport);
}

mailer::ReportOutbox::Send SendingWith(std::shared_ptr<mailer::Service> mail) {
  return [mail](std::string_view body, std::stop_token stop) {
    return mail->Send("operator@blog.test", "errors", body, std::move(stop));
  };
}

// The body of a DATA payload: everything after the header's empty line, without the final CRLF.
std::string BodyOf(const std::string& payload) {
  auto start = payload.find("\r\n\r\n") + 4;
  return payload.substr(start, payload.size() - start - 2);
}

TEST(ReportOutboxTest, StoppingMailsTheCountsAndWhatWaits) {
  support::smtp::Server smtp;
  {
    mailer::ReportOutbox outbox(SendingWith(MailerFor(smtp)));
    for (int i = 0; i < 5; ++i) outbox.Report("disk full");
    outbox.Report("template failed");
  }
  auto conversation = smtp.Snapshot();
  ASSERT_EQ(conversation.payloads.size(), 3u);
  EXPECT_EQ(BodyOf(conversation.payloads[0]), "disk full");
  EXPECT_EQ(BodyOf(conversation.payloads[1]), "template failed");
  EXPECT_EQ(BodyOf(conversation.payloads[2]),
            "disk full\r\n\r\n(The same error occurred 4 more times within 10 minutes of the "
            "previous mail of it; they were counted, not mailed.)");
}

TEST(ReportOutboxTest, ASilentServerNeitherHoldsReportsNorTheStopBeyondItsGrace) {
  support::smtp::Script silent;
  silent.silent = true;
  support::smtp::Server smtp(silent);
  mailer::OutboxSettings settings;
  settings.stop_grace = 200ms;
  const auto started = Clock::now();
  {
    // The reply time-out would hold a mail for a minute.
    mailer::ReportOutbox outbox(SendingWith(MailerFor(smtp, 60s)), settings);
    for (int i = 0; i < 1000; ++i) outbox.Report("error " + std::to_string(i % 10));
    EXPECT_LT(Clock::now() - started, 10s);
  }
  // The grace and the cut-off, far from the minute the exchange would otherwise take.
  EXPECT_LT(Clock::now() - started, 20s);
  EXPECT_EQ(smtp.Snapshot().payloads.size(), 0u);
}

TEST(ReportOutboxTest, WaitingMailsAreBounded) {
  mailer::OutboxSettings settings;
  settings.max_waiting = 3;
  std::promise<void> entered;
  std::promise<void> released;
  std::shared_future<void> release = released.get_future().share();
  std::vector<std::string> bodies;  // written on the outbox's thread, read after it has ended
  {
    mailer::ReportOutbox outbox(
        [&, release, first = true](std::string_view body, std::stop_token) mutable {
          if (std::exchange(first, false)) {
            entered.set_value();
            release.wait();  // a mail server that takes its time
          }
          bodies.emplace_back(body);
          return errors::Status{};
        },
        settings);
    outbox.Report("text 0");
    entered.get_future().wait();
    for (int i = 1; i < 10; ++i) outbox.Report("text " + std::to_string(i));
    released.set_value();
  }
  // The one under way and three waiting; the other six were dropped.
  EXPECT_EQ(bodies, (std::vector<std::string>{"text 0", "text 1", "text 2", "text 3"}));
}

}  // namespace
