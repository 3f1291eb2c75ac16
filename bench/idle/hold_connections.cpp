// Opens many keep-alive connections to one server, sends one request on each and reads its whole
// answer, then holds them all open and idle until it receives SIGTERM or SIGINT. Writes "held N" to
// standard output once every connection has been answered, so that a script can measure the
// server's memory with N idle connections open, and load the server meanwhile. On the signal the
// connections are reset rather than closed, so that no port stays in TIME_WAIT afterwards.
//
//   hold_connections HOST PORT COUNT PATH
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A descriptor closed when it goes away.
class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd_ < 0) return;
    const linger reset{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one response with a Content-Length body; false when the connection fails or the answer
// has no length.
bool ReadResponse(int fd, std::string& buffer) {
  buffer.clear();
  char chunk[16384];
  std::size_t header_end = std::string::npos;
  std::size_t total = 0;
  for (;;) {
    if (header_end == std::string::npos) {
      header_end = buffer.find("\r\n\r\n");
      if (header_end != std::string::npos) {
        std::size_t at = buffer.find("\r\nContent-Length:");
        if (at == std::string::npos) at = buffer.find("\r\ncontent-length:");
        if (at == std::string::npos || at > header_end) return false;
        std::size_t value = at + 17;
        while (value < header_end && buffer[value] == ' ') ++value;
        std::size_t length = 0;
        std::from_chars(buffer.data() + value, buffer.data() + header_end, length);
        total = header_end + 4 + length;
      }
    }
    if (header_end != std::string::npos && buffer.size() >= total) return true;
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: hold_connections HOST PORT COUNT PATH\n");
    return 2;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
  if (::inet_pton(AF_INET, argv[1], &address.sin_addr) != 1) {
    std::fprintf(stderr, "hold_connections: not an IPv4 address: %s\n", argv[1]);
    return 2;
  }
  const long count = std::atol(argv[3]);
  const std::string request =
      std::string("GET ") + argv[4] + " HTTP/1.1\r\nHost: " + argv[1] + "\r\n\r\n";

  // The stop signals are taken by sigwait below, not by the default action, so that the
  // connections are reset on the way out.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }

  std::vector<Socket> held;
  held.reserve(static_cast<std::size_t>(count));
  std::string buffer;
  for (long i = 0; i < count; ++i) {
    Socket socket(::socket(AF_INET, SOCK_STREAM, 0));
    if (socket.fd() < 0) {
      std::fprintf(stderr, "hold_connections: socket: %s (after %ld)\n", std::strerror(errno), i);
      return 1;
    }
    const int one = 1;
    ::setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !WriteAll(socket.fd(), request) || !ReadResponse(socket.fd(), buffer)) {
      std::fprintf(stderr, "hold_connections: connection %ld failed: %s\n", i,
                   std::strerror(errno));
      return 1;
    }
    held.push_back(std::move(socket));
  }
  std::printf("held %ld\n", count);
  std::fflush(stdout);

  int signal = 0;
  ::sigwait(&stop, &signal);
  return 0;
}
