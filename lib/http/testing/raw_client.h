#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Test support: a blocking HTTP/1.1 client over a plain socket that sends exactly the bytes it
// is given, so tests can speak malformed, pipelined or slow HTTP to a server on 127.0.0.1.
namespace http::testing {

struct Response {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header (name without case); nullopt when absent.
  std::optional<std::string> Header(std::string_view name) const;
  std::size_t HeaderCount(std::string_view name) const;
};

class RawConnection {
 public:
  // Connects to 127.0.0.1:port. Every read gives up after `timeout_ms`, so a server that never
  // answers fails the test instead of hanging it.
  // A non-zero receive_buffer shrinks the socket's receive buffer before connecting, so that a
  // test can make the server's writes stall. A source address ("127.0.0.7") makes the
  // connection come from that loopback address, so that one test can be many clients.
  explicit RawConnection(std::uint16_t port, int timeout_ms = 10000, int receive_buffer = 0,
                         std::string_view source_address = {});
  RawConnection(RawConnection&& other) noexcept;
  RawConnection(const RawConnection&) = delete;
  ~RawConnection();

  bool Connected() const { return fd_ >= 0; }
  // The socket, for tests that watch many connections at once with poll(2).
  int Descriptor() const { return fd_; }
  bool Send(std::string_view bytes);
  // Reads one response. For a response to HEAD pass head = true: it has no body whatever its
  // Content-Length says. nullopt when the connection ends (or the read times out) first.
  std::optional<Response> Read(bool head = false);
  // True when the server closes the connection (end of stream or reset) before the time-out,
  // discarding anything it still sends.
  bool WaitClosed();
  // Closes the connection with a reset (SO_LINGER of zero) instead of an orderly shutdown.
  bool ResetNow();

 private:
  bool Fill();
  int fd_ = -1;
  std::string pending_;
};

// Sends `request` on a new connection and reads one response.
std::optional<Response> RoundTrip(std::uint16_t port, std::string_view request, bool head = false);

}  // namespace http::testing
