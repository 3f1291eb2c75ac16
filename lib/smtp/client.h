#pragma once

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "smtp/auth.h"

// A blocking SMTP client for sending one message to one recipient per connection. It runs the
// whole exchange on the calling thread with its own I/O context, under time limits, so call it
// from a worker thread, never from an I/O thread.
namespace smtp {

struct Options {
  std::string host;  // the server's name: resolved, checked against its certificate
  std::string port;
  std::chrono::milliseconds connectTimeout = std::chrono::seconds(10);  // resolving and connecting
  std::chrono::milliseconds replyTimeout =
      std::chrono::seconds(30);  // each reply, write, handshake
  // Trust anchors for the server's certificate, PEM; empty means the system's trust store.
  std::string trustedCertificatesPem;
  // A numeric address to connect to instead of resolving host; host still names the server for
  // the certificate check and for the authentication mechanism.
  std::string connectAddress;
  // Once a stop is requested, the operation under way ends at once and the exchange fails, so
  // that a thread that sends mail can be stopped without waiting out the time limits above.
  std::stop_token stop;
};

// Sends message (header and body, line ends of any kind) from sender to recipient:
//   greeting; EHLO localhost, or HELO localhost when EHLO is refused; STARTTLS whenever the
//   server offers it, with the certificate verified against host, then EHLO again; when auth is
//   given and EHLO succeeded, authentication (the server must offer AUTH); MAIL FROM, RCPT TO,
//   DATA with the transparency rules; QUIT.
// A sender or recipient with CR or LF is refused before connecting. Every failure is returned
// as an error whose text says where the exchange stopped; an error of auth is returned as it is.
errors::Status SendMail(const Options& options, Auth* auth, std::string_view sender,
                        std::string_view recipient, std::string_view message);

}  // namespace smtp
