/*
 * Opens a loopback TCP connection, sends the caller's bytes unchanged and parses what comes back.
 * Fill appends received bytes to pending_ and Read cuts one response off its front, so bytes past
 * that response wait there for the next Read. WaitClosed and ResetNow work on the socket alone. A
 * constructor that fails leaves fd_ at -1, which Connected reports.
 */
#include "http/testing/raw_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>

namespace http::testing {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> Response::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsNoCase(key, name)) return value;
  }
  return std::nullopt;
}

std::size_t Response::HeaderCount(std::string_view name) const {
  std::size_t count = 0;
  for (const auto& [key, value] : headers) {
    if (EqualsNoCase(key, name)) ++count;
  }
  return count;
}

RawConnection::RawConnection(std::uint16_t port, int timeout_ms, int receive_buffer,
                             std::string_view source_address) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // The socket options take seconds and microseconds: 1500 ms becomes 1 s and 500000 us. Zero
  // would mean no time-out at all.
  timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (receive_buffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  if (!source_address.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    const std::string source(source_address);
    if (::inet_pton(AF_INET, source.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      ::close(fd);
      return;
    }
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

// The source is left with -1, so its destructor does not close the descriptor now owned here.
RawConnection::RawConnection(RawConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a write to a closed
    // peer fail here instead of raising SIGPIPE, which would end the test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Appends the bytes of one successful recv. False covers end of stream, time-out and error alike.
bool RawConnection::Fill() {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
}

std::optional<Response> RawConnection::Read(bool head) {
  std::size_t header_end;
  while ((header_end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill()) return std::nullopt;
  }
  Response response;
  // Keeps the CRLF of the last line, so each find below succeeds and a response without headers
  // leaves the block empty. It views pending_, so names and values are copied out before the
  // erase.
  std::string_view block(pending_.data(), header_end + 2);
  const std::size_t first_line_end = block.find("\r\n");
  const std::string_view status_line = block.substr(0, first_line_end);
  // "HTTP/1.1 200" is exactly 12 characters, with the status code at offset 9.
  if (status_line.size() < 12 || !status_line.starts_with("HTTP/1.")) return std::nullopt;
  response.status = std::atoi(std::string(status_line.substr(9, 3)).c_str());
  block.remove_prefix(first_line_end + 2);
  while (!block.empty()) {
    const std::size_t end = block.find("\r\n");
    const std::string_view line = block.substr(0, end);
    block.remove_prefix(end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  pending_.erase(0, header_end + 4);

  const bool bodyless =
      head || response.status == 204 || response.status == 304 || response.status < 200;
  // Whatever follows stays in pending_, so a 1xx response is returned by itself and the final one
  // needs another Read.
  if (bodyless) return response;
  if (const auto length = response.Header("Content-Length")) {
    const std::size_t size = std::strtoull(length->c_str(), nullptr, 10);
    while (pending_.size() < size) {
      if (!Fill()) return std::nullopt;
    }
    response.body = pending_.substr(0, size);
    pending_.erase(0, size);
    return response;
  }
  // Without a Content-Length the body runs until Fill fails, and a time-out ends it just as a
  // close does. Chunk framing stays in the body as received.
  while (Fill()) {
  }
  response.body = std::move(pending_);
  pending_.clear();
  return response;
}

bool RawConnection::WaitClosed() {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      // A reset counts as closed; a time-out sets another errno and gives false.
      return errno == ECONNRESET;
    }
  }
}

bool RawConnection::ResetNow() {
  // Lingering switched on with zero seconds makes close drop unsent data and send a reset.
  const linger abort{1, 0};
  if (::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort) != 0) return false;
  ::close(std::exchange(fd_, -1));
  return true;
}

std::optional<Response> RoundTrip(std::uint16_t port, std::string_view request, bool head) {
  RawConnection connection(port);
  if (!connection.Connected() || !connection.Send(request)) return std::nullopt;
  return connection.Read(head);
}

}  // namespace http::testing
