/*
 * Runs SendMail against a scripted server and checks both sides of the conversation: the returned
 * status and what the server saw. A test starts a Server, usually with a Script that sets its
 * replies, sends a message and then calls Wait for the record of the session. ScriptedAuth takes
 * the place of a real mechanism and keeps what the client handed to it.
 */
#include "smtp/client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/smtp_server.h"

namespace {

using namespace std::chrono_literals;

// A mechanism that answers every challenge with a fixed text and records what it was asked.
class ScriptedAuth final : public smtp::Auth {
 public:
  explicit ScriptedAuth(smtp::Mechanism mechanism, std::optional<std::string> answer = "x")
      : mechanism_(std::move(mechanism)), answer_(std::move(answer)) {}

  errors::Result<smtp::Mechanism> Start(const smtp::ServerInfo& server) override {
    servers.push_back(server);
    return mechanism_;
  }
  errors::Result<std::optional<std::string>> Next(std::string_view challenge, bool more) override {
    challenges.emplace_back(challenge);
    // The call for the final success reply is recorded as well, but gets no answer.
    if (!more) return std::nullopt;
    return answer_;
  }

  std::vector<smtp::ServerInfo> servers;
  std::vector<std::string> challenges;

 private:
  smtp::Mechanism mechanism_;
  std::optional<std::string> answer_;
};

smtp::Options OptionsFor(const support::smtp::Server& server) {
  smtp::Options options;
  options.host = "127.0.0.1";
  options.port = server.Port();
  // Both limits are below the defaults of 10 s and 30 s, so that a hanging exchange fails the test
  // sooner.
  options.connectTimeout = 5s;
  options.replyTimeout = 5s;
  return options;
}

TEST(SendMail, DrivesTheMechanismWithWhatTheServerOffers) {
  support::smtp::Script script;
  // The lower-case keyword and the double blank check that the client folds the keyword's case and
  // skips empty words; the mechanism names keep their case.
  script.extensions = {"PIPELINING", "auth login  PLAIN CRAM-MD5", "8BITMIME"};
  support::smtp::Server server(script);
  ScriptedAuth auth({"LOGIN", std::nullopt});
  auto sent = smtp::SendMail(OptionsFor(server), &auth, "a@example.org", "b@example.org", "hi");
  ASSERT_TRUE(sent.has_value()) << sent.error().Text();

  ASSERT_EQ(auth.servers.size(), 1u);
  EXPECT_EQ(auth.servers[0].name, "127.0.0.1");
  // The script doesn't offer STARTTLS, so the session stays in the clear.
  EXPECT_FALSE(auth.servers[0].tls);
  EXPECT_EQ(auth.servers[0].mechanisms, (std::vector<std::string>{"login", "PLAIN", "CRAM-MD5"}));
  // Two decoded challenges, then the text of the success reply with no answer expected.
  EXPECT_EQ(auth.challenges, (std::vector<std::string>{
                                 "Username:", "Password:", "2.7.0 Authentication successful"}));
  auto c = server.Wait();
  EXPECT_TRUE(c.Saw("MAIL FROM:<a@example.org> BODY=8BITMIME"));
  EXPECT_EQ(c.answers, (std::vector<std::string>{"x", "x"}));
}

TEST(SendMail, WritesTheInitialResponseOnTheAuthLine) {
  struct Case {
    std::optional<std::string> initial;
    std::string line;
  };
  // No response, four bytes, and an empty one. The explicit length 4 keeps the NUL bytes, as a
  // plain C string would end at the first; 00 75 00 70 encodes to AHUAcA==.
  const std::vector<Case> cases = {
      {std::nullopt, "AUTH PLAIN"},
      {std::string("\0u\0p", 4), "AUTH PLAIN AHUAcA=="},
      {std::string(), "AUTH PLAIN ="},  // an empty initial response is written "="
  };
  for (const auto& c : cases) {
    support::smtp::Script script;
    script.challenges = {};
    support::smtp::Server server(script);
    ScriptedAuth auth({"PLAIN", c.initial});
    ASSERT_TRUE(smtp::SendMail(OptionsFor(server), &auth, "a@example.org", "b@example.org", "hi"));
    EXPECT_TRUE(server.Wait().Saw(c.line)) << c.line;
  }
}

// A null auth is a valid argument: the client then goes on to MAIL FROM without authenticating.
TEST(SendMail, WithoutAMechanismNoAuthenticationTakesPlace) {
  support::smtp::Server server;
  ASSERT_TRUE(smtp::SendMail(OptionsFor(server), nullptr, "a@example.org", "b@example.org", "hi"));
  auto c = server.Wait();
  EXPECT_FALSE(c.Saw("AUTH"));
  EXPECT_TRUE(c.dataReceived);
}

TEST(SendMail, RefusalsStopTheExchangeAndSayWhere) {
  struct Case {
    support::smtp::Script script;
    std::string error;
    bool quit;  // whether the client still says goodbye
  };
  support::smtp::Script greeting;
  greeting.greeting = "554 5.3.2 no service";
  support::smtp::Script sender;
  sender.mailFromReply = "553 5.7.1 Sender address rejected";
  support::smtp::Script endless;
  // More than the 16 challenges the client answers, so its own limit ends the exchange, not the
  // end of the script.
  endless.challenges = std::vector<std::string>(40, "Username:");
  support::smtp::Script garbled;
  // There is no reply code to read, so the line is rejected as malformed and the connection counts
  // as broken.
  garbled.greeting = "hello there";
  const std::vector<Case> cases = {
      {greeting, "smtp: greeting: 554 5.3.2 no service", false},
      {sender, "smtp: MAIL FROM: 553 5.7.1 Sender address rejected", true},
      {endless, "smtp: AUTH: too many challenges", true},
      {garbled, "smtp: malformed reply line: hello there", false},
  };
  for (const auto& c : cases) {
    support::smtp::Server server(c.script);
    ScriptedAuth auth({"LOGIN", std::nullopt});
    auto sent = smtp::SendMail(OptionsFor(server), &auth, "a@example.org", "b@example.org", "hi");
    ASSERT_FALSE(sent.has_value()) << c.error;
    EXPECT_EQ(sent.error().Text(), c.error);
    auto conversation = server.Wait();
    EXPECT_FALSE(conversation.dataReceived) << c.error;
    // A bad greeting gets no QUIT, because Send returns before Abandon comes into play; the other
    // two refusals end with one.
    EXPECT_EQ(conversation.Saw("QUIT"), c.quit) << c.error;
  }
}

}  // namespace
