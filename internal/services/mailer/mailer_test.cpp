/*
 * Runs the mailer through whole SMTP conversations with a scripted server on loopback and compares
 * what the server recorded with what was to be sent. A test sets up a Script where it needs
 * special behaviour, starts a Server with it, builds a Service through Init and calls Send; then
 * it reads the conversation: commands, login answers, mail data and connection count. The failure
 * tests check both the error text and how far the exchange got. The two MailerAuth tests at the
 * end call Start and Next directly, without a server.
 */
#include "internal/services/mailer/mailer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/smtp_server.h"

namespace {

using namespace std::chrono_literals;

constexpr std::string_view kUser = "blog@example.org";
constexpr std::string_view kPassword = "s3cret pass";
constexpr std::string_view kRecipient = "errors@example.org";

// Meets the mailer::Env concept with its four getters, so Init can be tested without the real
// configuration service.
struct FakeEnv {
  std::string host, port, user, password;
  const std::string& SMTPHost() const { return host; }
  const std::string& SMTPPort() const { return port; }
  const std::string& SMTPUser() const { return user; }
  const std::string& SMTPPassword() const { return password; }
};

// Short limits so that a misbehaving exchange fails the test quickly instead of hanging it.
smtp::Options Transport(std::string connect_address = {}, std::string trusted_pem = {}) {
  smtp::Options options;
  options.connectTimeout = 5s;
  options.replyTimeout = 5s;
  // Lets a test name a host such as mail.test, which the certificate is checked against, while the
  // connection goes to 127.0.0.1.
  options.connectAddress = std::move(connect_address);
  options.trustedCertificatesPem = std::move(trusted_pem);
  return options;
}

std::shared_ptr<mailer::Service> MailerFor(const support::smtp::Server& server,
                                           std::string host = "127.0.0.1",
                                           smtp::Options transport = Transport()) {
  FakeEnv env{std::move(host), server.Port(), std::string(kUser), std::string(kPassword)};
  // Init has no failing path, so its value is taken unchecked; whether the mailer is enabled is a
  // separate question.
  return mailer::Init(env, std::move(transport)).value();
}

// The addresses are written out and must agree with kRecipient and kUser. The last CRLF is the one
// BuildMessage adds after the body, so an empty body still yields one empty line.
std::string ExpectedData(std::string_view subject, std::string_view body) {
  return "To: errors@example.org\r\nFrom: blog@example.org\r\nSubject: " + std::string(subject) +
         "\r\nContent-Type: text/plain; charset=\"UTF-8\"\r\n\r\n" + std::string(body) + "\r\n";
}

// Whether every CR and LF of the text belongs to a CRLF pair.
bool OnlyCrlfLineEnds(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR needs an LF behind it and an LF needs a CR before it; the bounds tests come first, so a
    // CR at the very end or an LF at the very start counts as lone instead of being read past.
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

// Either sign is enough: the AUTH command itself or an answer to a challenge.
bool CredentialsSent(const support::smtp::Conversation& c) {
  return c.Saw("AUTH") || !c.answers.empty();
}

TEST(Mailer, MissingSettingsDisableItWithoutAnyConnection) {
  support::smtp::Server server;
  const FakeEnv complete{"127.0.0.1", server.Port(), std::string(kUser), std::string(kPassword)};
  // Four copies each lose one setting and the fifth loses all of them, which shows that a single
  // missing value is enough to disable the mailer.
  std::vector<FakeEnv> incomplete(5, complete);
  incomplete[0].host = "";
  incomplete[1].port = "  ";
  incomplete[2].user = "\t";
  incomplete[3].password = "   ";  // spaces only count as empty
  incomplete[4] = FakeEnv{};
  for (const auto& env : incomplete) {
    auto service = mailer::Init(env, Transport());
    ASSERT_TRUE(service.has_value());
    EXPECT_FALSE((*service)->IsEnabled());
    // Success here is also what a real delivery returns, so only the connection count after the
    // loop shows that nothing was sent.
    EXPECT_TRUE((*service)->Send(std::string(kRecipient), "AUTO - test error", "body"));
  }
  EXPECT_EQ(server.Snapshot().connections, 0);
}

TEST(Mailer, SendsExactlyTheMessageAndEnvelopeWithTrimmedSettings) {
  support::smtp::Server server;
  // Each setting is padded differently. The space inside the password has to survive, as only the
  // ends are trimmed.
  FakeEnv env{"  127.0.0.1\t", " " + server.Port() + " ", " blog@example.org ", " s3cret pass \n"};
  auto service = mailer::Init(env, Transport()).value();
  ASSERT_TRUE(service->IsEnabled());
  auto sent = service->Send(std::string(kRecipient), "AUTO - blog.example error",
                            "pq: relation \"article\" does not exist");
  ASSERT_TRUE(sent.has_value()) << sent.error().Text();

  auto c = server.Wait();
  EXPECT_EQ(c.connections, 1);
  EXPECT_TRUE(c.Saw("EHLO localhost"));
  EXPECT_TRUE(c.Saw("AUTH LOGIN"));
  // The answers are the trimmed values, user name first; the padding from the settings must not
  // reach the server.
  EXPECT_EQ(c.answers, (std::vector<std::string>{std::string(kUser), std::string(kPassword)}));
  EXPECT_TRUE(c.Saw("MAIL FROM:<blog@example.org>"));
  EXPECT_TRUE(c.Saw("RCPT TO:<errors@example.org>"));
  EXPECT_TRUE(c.dataReceived);
  EXPECT_EQ(c.data,
            ExpectedData("AUTO - blog.example error", "pq: relation \"article\" does not exist"));
  ASSERT_FALSE(c.lines.empty());
  // QUIT as the last line shows that the session was closed in order and not just dropped.
  EXPECT_EQ(c.lines.back().text, "QUIT");
}

TEST(Mailer, BodiesArriveUnchangedWithLineEndsAsCrlf) {
  struct Case {
    const char* what;
    std::string body;
    // Left empty where the body arrives as it was given, which also fits the empty body.
    std::string stored;  // the body as the receiver stores it
  };
  const std::vector<Case> cases = {
      {"dot lines", ".starts with a dot\r\n..two dots\r\n.\r\nend", ""},
      {"lone LF", "first\nsecond", "first\r\nsecond"},
      {"lone CR", "first\rsecond", "first\r\nsecond"},
      // Would end the data early on a receiver that takes a lone LF for a line end.
      {"smuggling attempt", "x\n.\nMAIL FROM:<evil@example.org>\nRCPT TO:<victim@example.org>",
       "x\r\n.\r\nMAIL FROM:<evil@example.org>\r\nRCPT TO:<victim@example.org>"},
      {"smuggling with CR", "x\r.\rQUIT", "x\r\n.\r\nQUIT"},
      {"empty", "", ""},
      {"UTF-8", "Ошибка: статья не найдена", ""},
  };
  for (const auto& c : cases) {
    support::smtp::Server server;
    auto sent = MailerFor(server)->Send(std::string(kRecipient), "s", c.body);
    ASSERT_TRUE(sent.has_value()) << c.what << ": " << sent.error().Text();
    auto conversation = server.Wait();
    const std::string stored = c.stored.empty() ? c.body : c.stored;
    // Message() is compared here and not the raw data, because lines that begin with a dot carry
    // an extra one on the wire.
    EXPECT_EQ(conversation.Message(), ExpectedData("s", stored)) << c.what;
    EXPECT_TRUE(OnlyCrlfLineEnds(conversation.data)) << c.what;
    // Exactly one message, one envelope.
    int mails = 0;
    // The comparison adds 0 or 1 per line. A "MAIL FROM" inside the body must stay body text; if
    // the server had taken it for a command, the count would be 2.
    for (const auto& line : conversation.lines) mails += line.text.starts_with("MAIL FROM");
    EXPECT_EQ(mails, 1) << c.what;
  }
}

TEST(Mailer, DotLinesAreDoubledOnTheWire) {
  support::smtp::Server server;
  ASSERT_TRUE(MailerFor(server)->Send(std::string(kRecipient), "s", ".a\r\n..b\r\n."));
  auto c = server.Wait();
  // The body's lines ".a", "..b" and "." each gain one dot. The leading CRLF in the pattern is the
  // end of the header's empty line, so the very first body line is covered too, and the closing
  // CRLF is the one added by BuildMessage.
  EXPECT_NE(c.data.find("\r\n..a\r\n...b\r\n..\r\n"), std::string::npos) << c.data;
}

// The rows vary letter case, the colon, the padding and the order. In the third row the password
// is asked for first, so it also has to be answered first; an implementation that went by position
// would fail there.
TEST(Mailer, AnswersChallengesByTheirText) {
  struct Case {
    std::vector<std::string> challenges;
    std::vector<std::string> answers;
  };
  const std::string user(kUser), password(kPassword);
  const std::vector<Case> cases = {
      {{"Username:", "Password:"}, {user, password}},
      {{"USERNAME", "Password:"}, {user, password}},
      {{"password:", "UserName:"}, {password, user}},
      {{"  Username:  ", "\tPASSWORD:\t"}, {user, password}},
  };
  for (const auto& c : cases) {
    support::smtp::Script script;
    script.challenges = c.challenges;
    support::smtp::Server server(script);
    auto sent = MailerFor(server)->Send(std::string(kRecipient), "s", "b");
    ASSERT_TRUE(sent.has_value()) << c.challenges[0] << ": " << sent.error().Text();
    auto conversation = server.Wait();
    EXPECT_EQ(conversation.answers, c.answers) << c.challenges[0];
    EXPECT_TRUE(conversation.dataReceived);
  }
}

// The error quotes the challenge as it looks after clean-up: trimmed, without one final colon, in
// lower case. That is why "username::" is reported as "username:" and "One-Time Code:" as
// "one-time code".
TEST(Mailer, UnexpectedChallengeCancelsWithAStar) {
  struct Case {
    std::vector<std::string> challenges;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"Realm:", "Username:", "Password:"}, "unexpected server challenge: realm"},
      {{"Username:", "One-Time Code:"}, "unexpected server challenge: one-time code"},
      {{"User name:"}, "unexpected server challenge: user name"},
      {{"username::"}, "unexpected server challenge: username:"},
  };
  for (const auto& c : cases) {
    support::smtp::Script script;
    script.challenges = c.challenges;
    support::smtp::Server server(script);
    auto sent = MailerFor(server)->Send(std::string(kRecipient), "s", "b");
    ASSERT_FALSE(sent.has_value()) << c.error;
    // Compared in full: the text from mailerAuth::Next has to come through the SMTP client without
    // a prefix.
    EXPECT_EQ(sent.error().Text(), c.error);
    auto conversation = server.Wait();
    ASSERT_FALSE(conversation.answers.empty());
    // Only the last answer is checked, since in the second row the user name has already been
    // given before the unknown challenge arrives.
    EXPECT_EQ(conversation.answers.back(), "*");
    EXPECT_FALSE(conversation.Saw("MAIL FROM")) << c.error;
    EXPECT_EQ(conversation.lines.back().text, "QUIT");
  }
}

// After the fallback to HELO the client goes on without a login and the mail is still delivered.
// This differs from the next test, where EHLO succeeds but its list lacks AUTH, and that is an
// error.
TEST(Mailer, RefusedEhloFallsBackToHeloAndSendsWithoutAuthentication) {
  support::smtp::Script script;
  script.refuseEhlo = true;
  support::smtp::Server server(script);
  auto sent = MailerFor(server)->Send(std::string(kRecipient), "s", "b");
  ASSERT_TRUE(sent.has_value()) << sent.error().Text();
  auto c = server.Wait();
  EXPECT_TRUE(c.Saw("EHLO localhost"));
  EXPECT_TRUE(c.Saw("HELO localhost"));
  EXPECT_FALSE(CredentialsSent(c));
  EXPECT_EQ(c.data, ExpectedData("s", "b"));
}

TEST(Mailer, ServerWithoutAuthIsAnError) {
  support::smtp::Script script;
  // An extension list without AUTH; the two entries only show that other extensions do not stand
  // in for it.
  script.extensions = {"8BITMIME", "SIZE 10240000"};
  support::smtp::Server server(script);
  auto sent = MailerFor(server)->Send(std::string(kRecipient), "s", "b");
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().Text(), "smtp: server doesn't support AUTH");
  auto c = server.Wait();
  EXPECT_FALSE(c.Saw("MAIL FROM"));
  EXPECT_FALSE(c.dataReceived);
}

TEST(Mailer, RefusedCredentialsAreAnError) {
  support::smtp::Script script;
  script.authResult = "535 5.7.8 Authentication credentials invalid";
  support::smtp::Server server(script);
  auto sent = MailerFor(server)->Send(std::string(kRecipient), "s", "b");
  ASSERT_FALSE(sent.has_value());
  // The server's own reply line has to reach the caller; the wording around it is left open.
  EXPECT_NE(sent.error().Text().find("535 5.7.8 Authentication credentials invalid"),
            std::string::npos)
      << sent.error().Text();
  EXPECT_FALSE(server.Wait().Saw("MAIL FROM"));
}

TEST(Mailer, CredentialsGoOnlyThroughTheVerifiedTlsSession) {
  struct Case {
    std::string host;
    std::string name;  // in the certificate
  };
  const std::vector<Case> cases = {
      {"mail.test", "DNS:mail.test"},
      {"127.0.0.1", "IP:127.0.0.1"},
      {"localhost", "DNS:localhost"},
  };
  for (const auto& c : cases) {
    support::smtp::Script script;
    // The certificate is made for the row's name and is also passed to the client as its trust
    // anchor, so the name check and the trust check can both succeed.
    script.tls = support::smtp::MakeCertificate({c.name});
    support::smtp::Server server(script);
    auto service = MailerFor(server, c.host, Transport("127.0.0.1", script.tls->certificatePem));
    auto sent = service->Send(std::string(kRecipient), "s", "b");
    ASSERT_TRUE(sent.has_value()) << c.host << ": " << sent.error().Text();

    auto conversation = server.Wait();
    bool switched = false;
    for (const auto& line : conversation.lines) {
      if (line.text == "STARTTLS") {
        // STARTTLS itself still travels in plain text. The flag changes only after it, and the
        // continue keeps this line out of the comparison below.
        EXPECT_FALSE(line.tls);
        switched = true;
        continue;
      }
      // Everything after the switch goes through TLS; before it, only the greeting.
      EXPECT_EQ(line.tls, switched) << c.host << ": " << line.text;
    }
    // Without this check a conversation that never switched would pass the loop, all its lines
    // being plain as expected.
    EXPECT_TRUE(switched) << c.host;
    EXPECT_EQ(conversation.answers,
              (std::vector<std::string>{std::string(kUser), std::string(kPassword)}));
    EXPECT_EQ(conversation.data, ExpectedData("s", "b"));
  }
}

TEST(Mailer, AnUnverifiedServerNeverGetsTheCredentials) {
  struct Case {
    const char* what;
    std::string host;
    std::string certificate_name;
    bool trust;      // whether the test certificate is the trust anchor
    bool offer_tls;  // whether STARTTLS is offered at all
    std::string injected;
    std::string error;  // part of the error text
  };
  const std::vector<Case> cases = {
      {"remote host without STARTTLS", "mail.test", "", false, false, "",
       "unencrypted connection to mail.test"},
      {"certificate for another name", "mail.test", "DNS:other.test", true, true, "",
       "hostname mismatch"},
      {"certificate for another address", "127.0.0.1", "IP:127.0.0.2", true, true, "",
       "IP address mismatch"},
      {"certificate nobody vouches for", "mail.test", "DNS:mail.test", false, true, "",
       "certificate verify failed"},
      {"plain text injected behind the go-ahead", "mail.test", "DNS:mail.test", true, true,
       "250-smtp.test\r\n250 AUTH LOGIN\r\n", "data ahead of the TLS handshake"},
  };
  for (const auto& c : cases) {
    support::smtp::Script script;
    if (c.offer_tls) script.tls = support::smtp::MakeCertificate({c.certificate_name});
    script.injectedAfterStartTls = c.injected;
    support::smtp::Server server(script);
    // script.tls is read only when trust is set, so a row with trust must also have offer_tls, or
    // there is no certificate to read.
    const std::string trusted = c.trust ? script.tls->certificatePem : "";
    auto sent = MailerFor(server, c.host, Transport("127.0.0.1", trusted))
                    ->Send(std::string(kRecipient), "s", "b");
    ASSERT_FALSE(sent.has_value()) << c.what;
    EXPECT_NE(sent.error().Text().find(c.error), std::string::npos) << sent.error().Text();
    auto conversation = server.Wait();
    // The error alone would not tell whether the login had already gone out, so the server's
    // record is checked as well.
    EXPECT_FALSE(CredentialsSent(conversation)) << c.what;
    EXPECT_FALSE(conversation.Saw("MAIL FROM")) << c.what;
  }
}

TEST(Mailer, LineBreaksInTheEnvelopeAreRefusedBeforeConnecting) {
  support::smtp::Server server;
  auto service = MailerFor(server);
  // A break in the middle, at the end and at the start. Send passes the recipient on unchecked, so
  // these refusals come from the SMTP client; the subject further down is refused by Send itself.
  for (std::string to : {"errors@example.org\r\nRCPT TO:<x@example.org>", "errors@example.org\n",
                         "\rerrors@example.org"}) {
    EXPECT_FALSE(service->Send(to, "s", "b").has_value());
  }
  EXPECT_FALSE(service->Send(std::string(kRecipient), "s\r\nBcc: x@example.org", "b"));
  // The line break sits inside the user name, where trimming leaves it in place, so it reaches the
  // envelope as the sender.
  FakeEnv env{"127.0.0.1", server.Port(), "blog@example.org\r\nRCPT TO:<x@example.org>", "p"};
  EXPECT_FALSE(mailer::Init(env, Transport()).value()->Send(std::string(kRecipient), "s", "b"));
  EXPECT_EQ(server.Snapshot().connections, 0);
}

TEST(Mailer, SilentServerIsLeftWhenTheReplyTimeRunsOut) {
  support::smtp::Script script;
  script.silent = true;
  support::smtp::Server server(script);
  smtp::Options transport = Transport();
  transport.replyTimeout = 200ms;
  const auto started = std::chrono::steady_clock::now();
  auto sent = MailerFor(server, "127.0.0.1", transport)->Send(std::string(kRecipient), "s", "b");
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().Text(), "smtp: reading from 127.0.0.1:" + server.Port() + ": timed out");
  // A loose bound for slow machines, yet no more than the 5 s reply limit from Transport(), so it
  // also shows that the 200 ms took effect.
  EXPECT_LT(took, 5s);
  EXPECT_EQ(server.Wait().connections, 1);
}

TEST(Mailer, UnreachableServerIsAnError) {
  std::string port;
  {
    // The server lives only in this block; once it is destroyed, its port is one on which nothing
    // should be listening.
    support::smtp::Server gone;
    port = gone.Port();
  }
  FakeEnv env{"127.0.0.1", port, std::string(kUser), std::string(kPassword)};
  auto sent = mailer::Init(env, Transport()).value()->Send(std::string(kRecipient), "s", "b");
  ASSERT_FALSE(sent.has_value());
  // Only the start is compared, because the reason that follows comes from the system.
  EXPECT_TRUE(sent.error().Text().starts_with("smtp: connecting to 127.0.0.1:" + port))
      << sent.error().Text();
}

// Eight threads share one Service. Each Send creates its own mailerAuth and must open its own
// connection, so the server should count eight connections and eight envelopes.
TEST(Mailer, ConcurrentSendsEachUseTheirOwnConnection) {
  support::smtp::Server server;
  auto service = MailerFor(server);
  constexpr int kSenders = 8;
  std::vector<std::thread> senders;
  std::atomic<int> failures{0};
  for (int i = 0; i < kSenders; ++i) {
    // The index is captured by value, since the loop changes it while the threads run. Failures
    // are counted in an atomic and checked on the test's own thread after the joins.
    senders.emplace_back([&, i] {
      if (!service->Send(std::string(kRecipient), "s", "mail " + std::to_string(i))) ++failures;
    });
  }
  for (auto& sender : senders) sender.join();
  EXPECT_EQ(failures.load(), 0);
  auto c = server.Wait();
  EXPECT_EQ(c.connections, kSenders);
  int mails = 0;
  for (const auto& line : c.lines) mails += line.text.starts_with("MAIL FROM");
  EXPECT_EQ(mails, kSenders);
}

TEST(MailerAuth, StartRefusesPlainConnectionsToRemoteHosts) {
  struct Case {
    std::string name;
    bool tls;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"localhost", false, true},  {"127.0.0.1", false, true},   {"::1", false, true},
      {"mail.test", true, true},   {"mail.test", false, false},  {"LOCALHOST", false, false},
      {"127.0.0.2", false, false}, {"localhost.", false, false},
  };
  for (const auto& c : cases) {
    auto auth = mailer::GetMailerAuth("u", "p");
    auto started = auth.Start(smtp::ServerInfo{c.name, c.tls, {"LOGIN"}});
    EXPECT_EQ(started.has_value(), c.allowed) << c.name << " tls=" << c.tls;
    if (started) {
      EXPECT_EQ(started->name, "LOGIN");
      EXPECT_FALSE(started->initialResponse.has_value());
    }
  }
}

// With more set to false the text is not matched at all: "Username:" draws no user name and
// "Realm:" no error. The result holds a value, and that value is an empty optional.
TEST(MailerAuth, FinalReplyGetsNoAnswerWhateverItSays) {
  auto auth = mailer::GetMailerAuth("u", "p");
  for (std::string_view text : {"2.7.0 Authentication successful", "Username:", "Realm:"}) {
    auto answer = auth.Next(text, false);
    ASSERT_TRUE(answer.has_value()) << text;
    EXPECT_EQ(*answer, std::nullopt);
  }
}

}  // namespace
