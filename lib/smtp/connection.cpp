/*
 * Carries the bytes of one SMTP session, offering blocking calls with time limits on top of
 * asynchronous Asio operations. Connect comes first, then writes and ReadReply in turn, with
 * StartTls in between if wanted. Their network operations go through Run, which drives the private
 * io_ context on the calling thread until the operation ends or its deadline passes. Input read
 * beyond one line waits in input_ for the next. After a transport failure usable_ is false, and
 * later reads and writes are refused at once.
 */
#include "smtp/connection.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>

#include <charconv>
#include <vector>
#include "errors/propagate.h"

namespace smtp {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Longer than any reply line a real server sends (RFC 5321 allows 512 bytes).
constexpr std::size_t kMaxLineBytes = 16 * 1024;

}  // namespace

Connection::Connection(const Options& options) : options_(options), resolver_(io_), socket_(io_) {}

void Connection::Abort() {
  boost::system::error_code ignored;
  resolver_.cancel();
  socket_.close(ignored);
}

// Starts one operation and waits for it. initiate receives a handler that stores the error code in
// outcome, so an empty outcome after run_until means that the deadline came first. The operation
// must be over before this returns, since its handlers refer to locals of this frame and of the
// callers.
template <class Initiate>
boost::system::error_code Connection::Run(Clock::time_point deadline, Initiate&& initiate) {
  if (options_.stop.stop_requested()) {
    usable_ = false;
    return asio::error::operation_aborted;
  }
  // A stop requested from another thread is carried out on this one, inside the context's run,
  // where the socket may be touched; the operation then completes with "aborted".
  std::stop_callback on_stop(options_.stop, [this] { asio::post(io_, [this] { Abort(); }); });
  std::optional<boost::system::error_code> outcome;
  initiate([&outcome](const boost::system::error_code& error, auto&&...) { outcome = error; });
  // A context that ran out of work in an earlier call stays stopped until it is restarted, and
  // would return at once.
  io_.restart();
  io_.run_until(deadline);
  if (outcome) {
    // The operation may have finished just before the stop: its result stands, but the connection
    // is not used again.
    if (options_.stop.stop_requested()) usable_ = false;
    return *outcome;
  }
  // Overrun: closing the socket and cancelling the lookup make the operation complete with
  // "aborted"; run the context once more so that its handler has run before the frame is gone.
  Abort();
  io_.restart();
  io_.run();
  usable_ = false;
  return asio::error::timed_out;
}

// Also marks the connection as broken, so call it only for failures that end the session.
errors::Error Connection::TransportError(std::string_view doing,
                                         const boost::system::error_code& error) {
  usable_ = false;
  std::string text = "smtp: ";
  text += doing;
  text += ' ';
  text += options_.host;
  text += ':';
  text += options_.port;
  text += ": ";
  text += error == asio::error::timed_out ? "timed out" : error.message();
  return errors::Error(std::move(text));
}

errors::Status Connection::Connect() {
  // One deadline for both steps: with 10 s in all, a lookup of 4 s leaves 6 s for connecting.
  const auto deadline = Clock::now() + options_.connectTimeout;
  std::vector<tcp::endpoint> endpoints;
  if (!options_.connectAddress.empty()) {
    boost::system::error_code error;
    auto address = asio::ip::make_address(options_.connectAddress, error);
    std::uint16_t port = 0;
    const char* end = options_.port.data() + options_.port.size();
    auto [last, parsed] = std::from_chars(options_.port.data(), end, port);
    // The whole text must be a number that fits 16 bits: "25x" stops short of the end and "70000"
    // is out of range.
    if (error || parsed != std::errc() || last != end) {
      return errors::Fail("smtp: bad connect address " + options_.connectAddress + ":" +
                          options_.port);
    }
    endpoints.emplace_back(address, port);
  } else {
    auto error = Run(deadline, [&](auto handler) {
      resolver_.async_resolve(options_.host, options_.port,
                              [&endpoints, handler](const boost::system::error_code& e,
                                                    tcp::resolver::results_type results) mutable {
                                for (const auto& entry : results)
                                  endpoints.push_back(entry.endpoint());
                                handler(e);
                              });
    });
    if (error) return errors::Fail(TransportError("resolving", error));
  }
  auto error = Run(deadline, [&](auto handler) {
    asio::async_connect(socket_, endpoints,
                        [handler](const boost::system::error_code& e,
                                  const tcp::endpoint&) mutable { handler(e); });
  });
  if (error) return errors::Fail(TransportError("connecting to", error));
  return {};
}

errors::Result<std::string> Connection::ReadLine(Clock::time_point deadline) {
  std::size_t length = 0;
  auto error = Run(deadline, [&](auto handler) {
    auto on_read = [&length, handler](const boost::system::error_code& e, std::size_t n) mutable {
      length = n;
      handler(e);
    };
    // The limit makes the read fail with not_found once 16384 bytes hold no line end, instead of
    // letting input_ grow on.
    auto buffer = asio::dynamic_buffer(input_, kMaxLineBytes);
    if (tls_active_) {
      asio::async_read_until(*tls_, buffer, '\n', std::move(on_read));
    } else {
      asio::async_read_until(socket_, buffer, '\n', std::move(on_read));
    }
  });
  if (error == asio::error::not_found) {
    usable_ = false;
    return errors::Fail("smtp: reply line from " + options_.host + " is too long");
  }
  if (error) return errors::Fail(TransportError("reading from", error));
  // length includes the LF: for "250 ok" with CR and LF it is 8, so seven characters are taken,
  // and dropping the CR leaves "250 ok". Bytes behind the line stay in input_.
  std::string line = input_.substr(0, length - 1);
  input_.erase(0, length);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

errors::Result<Reply> Connection::ReadReply() {
  if (!usable_) return errors::Fail("smtp: connection is broken");
  // Set once for the whole reply, so a server that sends many lines slowly gets no extra time.
  const auto deadline = Clock::now() + options_.replyTimeout;
  ReplyReader reader;
  for (;;) {
    ASSIGN_OR_RETURN(auto line, ReadLine(deadline));
    auto last = reader.Feed(line);
    if (!last) {
      // After a malformed line there is no telling where the next reply starts.
      usable_ = false;
      return errors::Fail(last.error());
    }
    if (*last) return reader.Take();
  }
}

errors::Status Connection::Write(std::string_view bytes) {
  if (!usable_) return errors::Fail("smtp: connection is broken");
  const auto deadline = Clock::now() + options_.replyTimeout;
  // asio::buffer only points at the bytes, which is enough because Run does not return before the
  // write is over.
  auto error = Run(deadline, [&](auto handler) {
    auto on_write = [handler](const boost::system::error_code& e, std::size_t) mutable {
      handler(e);
    };
    if (tls_active_) {
      asio::async_write(*tls_, asio::buffer(bytes), std::move(on_write));
    } else {
      asio::async_write(socket_, asio::buffer(bytes), std::move(on_write));
    }
  });
  if (error) return errors::Fail(TransportError("writing to", error));
  return {};
}

errors::Status Connection::WriteLine(std::string_view line) {
  std::string bytes(line);
  bytes += "\r\n";
  return Write(bytes);
}

errors::Status Connection::StartTls() {
  if (!usable_) return errors::Fail("smtp: connection is broken");
  boost::system::error_code error;
  tls_context_.emplace(asio::ssl::context::tls_client);
  // Comes before the stream is created, because the stream takes its verify mode from the context
  // at that moment.
  tls_context_->set_verify_mode(asio::ssl::verify_peer, error);
  if (!error) {
    if (options_.trustedCertificatesPem.empty()) {
      tls_context_->set_default_verify_paths(error);
    } else {
      tls_context_->add_certificate_authority(asio::buffer(options_.trustedCertificatesPem), error);
    }
  }
  if (error) return errors::Fail(TransportError("setting up TLS for", error));

  tls_.emplace(socket_, *tls_context_);
  SSL* ssl = tls_->native_handle();
  boost::system::error_code not_an_address;
  // Fails unless the host is numeric, and the two kinds are checked differently: a name is sent as
  // SNI and matched against the certificate's host names, while an address is matched against its
  // IP entries and not sent, as SNI has no place for addresses.
  asio::ip::make_address(options_.host, not_an_address);
  bool named = false;
  if (not_an_address) {
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    named = SSL_set_tlsext_host_name(ssl, options_.host.c_str()) == 1 &&
            SSL_set1_host(ssl, options_.host.c_str()) == 1;
  } else {
    named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), options_.host.c_str()) == 1;
  }
  // With no name to match, a valid certificate for some other host would pass, so the handshake is
  // not begun.
  if (!named) {
    usable_ = false;
    return errors::Fail("smtp: cannot verify a certificate for " + options_.host);
  }

  error = Run(Clock::now() + options_.replyTimeout, [&](auto handler) {
    tls_->async_handshake(asio::ssl::stream_base::client, std::move(handler));
  });
  if (error) {
    auto failure = TransportError("TLS handshake with", error);
    // OpenSSL keeps the reason for a rejected certificate, such as its having expired, in the
    // verify result; X509_V_OK means that the handshake failed for another cause.
    const long verdict = SSL_get_verify_result(ssl);
    if (verdict != X509_V_OK) {
      return errors::Fail(failure.Text() + " (" + X509_verify_cert_error_string(verdict) + ")");
    }
    return errors::Fail(failure);
  }
  // From here on reads and writes go through tls_ instead of the bare socket.
  tls_active_ = true;
  return {};
}

}  // namespace smtp
