#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "smtp/client.h"
#include "smtp/reply.h"

namespace smtp {

// One client connection to an SMTP server, plain or (after StartTls) protected, with every
// operation bounded in time. It owns a private I/O context and runs it only while an operation
// is under way, so the calling thread simply blocks; when an operation overruns its limit the
// socket is closed, which cancels it, and the connection stays broken. So it is when the options'
// stop token is triggered.
class Connection {
 public:
  explicit Connection(const Options& options);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  errors::Status Connect();
  errors::Result<Reply> ReadReply();
  errors::Status WriteLine(std::string_view line);  // adds CRLF
  errors::Status Write(std::string_view bytes);
  // The TLS handshake, verifying the server's certificate against the host name.
  errors::Status StartTls();

  bool IsTls() const { return tls_active_; }
  // Whether bytes the server sent are waiting unread.
  bool HasBufferedInput() const { return !input_.empty(); }
  // False after a transport failure: nothing more can be said on this connection.
  bool IsUsable() const { return usable_; }

 private:
  using Clock = std::chrono::steady_clock;

  // Starts an operation through initiate (given the completion handler) and runs the context
  // until it completes or the deadline passes.
  template <class Initiate>
  boost::system::error_code Run(Clock::time_point deadline, Initiate&& initiate);
  // Closes the socket and cancels a lookup: whatever is under way completes with "aborted".
  void Abort();
  errors::Error TransportError(std::string_view doing, const boost::system::error_code& error);
  errors::Result<std::string> ReadLine(Clock::time_point deadline);

  const Options& options_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::resolver resolver_;
  boost::asio::ip::tcp::socket socket_;
  std::optional<boost::asio::ssl::context> tls_context_;
  std::optional<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls_;
  bool tls_active_ = false;
  bool usable_ = true;
  std::string input_;
};

}  // namespace smtp
