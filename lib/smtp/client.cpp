/*
 * Sends one message over one SMTP connection and reports failures as error values. SendMail checks
 * the addresses, then an Exchange walks the fixed sequence of greeting, hello, optional TLS,
 * optional authentication, envelope and data, judging the server's reply code at each step. The
 * extensions learned from EHLO steer the later steps, and they are learned anew once TLS is
 * active. After the greeting is accepted, a refused step goes through Abandon, which says QUIT if
 * the connection is still usable and hands back the error that stopped the exchange.
 */
#include "smtp/client.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base64/base64.h"
#include "errors/propagate.h"
#include "smtp/connection.h"
#include "smtp/data.h"

namespace smtp {
namespace {

// The name we greet with; the spelling of the local host is of no use to the receiver.
constexpr std::string_view kLocalName = "localhost";
// A server that keeps challenging is not going to let us in.
constexpr int kMaxChallenges = 16;

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == text.npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// Splits at blanks; a run of them yields no empty word, so "login  PLAIN" gives two words. When no
// blank follows, find returns npos and min picks the end of the text.
std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto start = text.find_first_not_of(' ', at);
    if (start == text.npos) break;
    const auto end = std::min(text.find(' ', start), text.size());
    words.emplace_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

errors::Error Refused(std::string_view step, const Reply& reply) {
  return errors::Error("smtp: " + std::string(step) + ": " + std::to_string(reply.code) + " " +
                       reply.Text());
}

// One SMTP session, from the greeting to QUIT.
class Exchange {
 public:
  explicit Exchange(const Options& options) : options_(options), connection_(options) {}

  errors::Status Send(Auth* auth, std::string_view sender, std::string_view recipient,
                      std::string_view message) {
    RETURN_IF_ERROR(connection_.Connect());
    ASSIGN_OR_RETURN(auto greeting, connection_.ReadReply());
    if (greeting.code != 220) return errors::Fail(Refused("greeting", greeting));

    if (auto hello = Hello(); !hello) return Abandon(hello.error());
    // extended_ stays false after a HELO fallback, and then both this step and authentication are
    // skipped. A failed switch ends the exchange instead of going on in the clear.
    if (extended_ && extensions_.contains("STARTTLS")) {
      if (auto secured = SwitchToTls(); !secured) return Abandon(secured.error());
    }
    if (auth != nullptr && extended_) {
      if (auto authenticated = Authenticate(*auth); !authenticated) {
        return Abandon(authenticated.error());
      }
    }

    std::string mail_from = "MAIL FROM:<" + std::string(sender) + ">";
    if (extensions_.contains("8BITMIME")) mail_from += " BODY=8BITMIME";
    if (auto sent = Expect(mail_from, "MAIL FROM", {250}); !sent) return Abandon(sent.error());
    const std::string rcpt_to = "RCPT TO:<" + std::string(recipient) + ">";
    if (auto sent = Expect(rcpt_to, "RCPT TO", {250, 251}); !sent) return Abandon(sent.error());
    if (auto sent = Expect("DATA", "DATA", {354}); !sent) return Abandon(sent.error());
    // No Abandon for a failed write or read here: either has already marked the connection as
    // broken, so no QUIT could be sent.
    RETURN_IF_ERROR(connection_.Write(EncodeData(message)));
    ASSIGN_OR_RETURN(auto accepted, connection_.ReadReply());
    if (accepted.code != 250) return Abandon(Refused("message data", accepted));
    // The server has taken the message: how it answers QUIT changes nothing about that.
    Quit();
    return {};
  }

 private:
  errors::Result<Reply> Command(std::string_view line) {
    RETURN_IF_ERROR(connection_.WriteLine(line));
    return connection_.ReadReply();
  }

  errors::Status Expect(std::string_view line, std::string_view step,
                        std::initializer_list<int> codes) {
    ASSIGN_OR_RETURN(auto reply, Command(line));
    for (int code : codes) {
      if (reply.code == code) return {};
    }
    return errors::Fail(Refused(step, reply));
  }

  errors::Status Ehlo() {
    ASSIGN_OR_RETURN(auto reply, Command("EHLO " + std::string(kLocalName)));
    if (reply.code != 250) return errors::Fail(Refused("EHLO", reply));
    extended_ = true;
    // The second EHLO, after TLS, must not keep what was announced in the clear.
    extensions_.clear();
    // The first line greets; each further line is a keyword with optional parameters.
    for (std::size_t i = 1; i < reply.lines.size(); ++i) {
      const std::string& line = reply.lines[i];
      const auto space = line.find(' ');
      // Keywords are stored in upper case for the lookups: "auth login PLAIN" becomes AUTH with
      // the value "login PLAIN". Without a blank, substr(0, npos) takes the whole line.
      extensions_[Upper(line.substr(0, space))] =
          space == line.npos ? std::string() : Trim(std::string_view(line).substr(space + 1));
    }
    return {};
  }

  errors::Status Hello() {
    auto ehlo = Ehlo();
    // HELO is tried only when the server answered EHLO with a refusal; on a broken connection the
    // EHLO error is returned as it is.
    if (ehlo || !connection_.IsUsable()) return ehlo;
    return Expect("HELO " + std::string(kLocalName), "HELO", {250});
  }

  errors::Status SwitchToTls() {
    RETURN_IF_ERROR(Expect("STARTTLS", "STARTTLS", {220}));
    // Anything the server sent in the clear behind its go-ahead would be read as if it had come
    // through the protected channel: refuse it (the STARTTLS injection flaw).
    if (connection_.HasBufferedInput()) {
      return errors::Fail("smtp: server sent data ahead of the TLS handshake");
    }
    RETURN_IF_ERROR(connection_.StartTls());
    return Ehlo();
  }

  // Runs the challenge loop: a 334 reply is decoded and passed to auth, whose answer is sent back,
  // until 235 ends the loop or another code refuses. When the client itself gives up on a
  // challenge, it calls Cancel first, so that the server leaves the authentication and can take
  // the QUIT that Abandon sends.
  errors::Status Authenticate(Auth& auth) {
    auto offered = extensions_.find("AUTH");
    if (offered == extensions_.end()) return errors::Fail("smtp: server doesn't support AUTH");
    ASSIGN_OR_RETURN(auto mechanism, auth.Start(ServerInfo{options_.host, connection_.IsTls(),
                                                           Words(offered->second)}));

    std::string line = "AUTH " + mechanism.name;
    if (mechanism.initialResponse) {
      line += ' ';
      // A lone "=" says that the initial response is present but empty; nothing after the name
      // would mean that there is none.
      line += mechanism.initialResponse->empty() ? std::string("=")
                                                 : base64::Encode(*mechanism.initialResponse);
    }
    auto reply = Command(line);
    for (int round = 0;; ++round) {
      RETURN_IF_ERROR(reply);
      if (reply->code == 235) {
        // The mechanism sees the success text too and can still fail the exchange.
        RETURN_IF_ERROR(auth.Next(reply->Text(), false));
        return {};
      }
      if (reply->code != 334) return errors::Fail(Refused("AUTH", *reply));
      // Rounds 0 to 15 are answered; the 17th challenge is the one that is cancelled.
      if (round == kMaxChallenges) {
        Cancel();
        return errors::Fail("smtp: AUTH: too many challenges");
      }
      auto challenge = base64::Decode(Trim(reply->Text()));
      if (!challenge) {
        Cancel();
        return errors::Fail("smtp: AUTH: challenge is not base64: " + reply->Text());
      }
      auto answer = auth.Next(*challenge, true);
      if (!answer) {
        Cancel();
        return errors::Fail(answer.error());
      }
      // An answer without a value is sent as an empty line.
      reply = Command(base64::Encode(answer->value_or("")));
    }
  }

  // Ends an authentication under way: the server answers the line "*" with an error reply.
  void Cancel() { (void)Command("*"); }

  void Quit() {
    if (connection_.IsUsable()) (void)Command("QUIT");
  }

  // Says goodbye, when the connection still allows it, and passes the error on.
  errors::Status Abandon(errors::Error error) {
    Quit();
    return errors::Fail(std::move(error));
  }

  const Options& options_;
  Connection connection_;
  bool extended_ = false;
  std::map<std::string, std::string> extensions_;
};

}  // namespace

errors::Status SendMail(const Options& options, Auth* auth, std::string_view sender,
                        std::string_view recipient, std::string_view message) {
  // The addresses are pasted into command lines, where a CR or LF would end the command early and
  // turn the rest into a command of its own.
  if (HasLineBreak(sender) || HasLineBreak(recipient)) {
    return errors::Fail("smtp: sender or recipient contains CR or LF");
  }
  // Standard exceptions, such as a failed allocation, become errors here, so that callers have the
  // returned status to check.
  try {
    Exchange exchange(options);
    return exchange.Send(auth, sender, recipient, message);
  } catch (const std::exception& e) {
    return errors::Fail(std::string("smtp: ") + e.what());
  }
}

}  // namespace smtp
