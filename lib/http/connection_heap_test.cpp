// What a connection costs the heap: the memory an idle keep-alive connection holds, and the
// allocations a request for a page kept in memory makes. Both are counted by replacing the global
// operator new of this binary, so the figures are exact and do not depend on a loaded machine.
// The client side speaks through plain sockets and fixed buffers, so that it allocates nothing
// while it is measured.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/app.h"
#include "http/cors.h"
#include "http/recovery.h"
#include "http/revalidation.h"

namespace {

std::atomic<long long> live_bytes{0};
std::atomic<long long> allocations{0};
std::atomic<long long> allocated_bytes{0};

void* Allocate(std::size_t size, std::size_t alignment) {
  void* p = alignment > alignof(std::max_align_t)
                ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
                : std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  live_bytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  allocations.fetch_add(1, std::memory_order_relaxed);
  allocated_bytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
  return p;
}

void Release(void* p) {
  if (p == nullptr) return;
  live_bytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new[](std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { Release(p); }

namespace {

// A page as a memo would keep it: made once, shared by every answer.
const std::shared_ptr<const std::string>& Page() {
  static const auto page = std::make_shared<const std::string>(18 * 1024, 'p');
  return page;
}

http::App MakeApp() {
  http::Settings settings;
  settings.io_threads = 2;
  settings.worker_threads = 2;
  settings.max_connections_per_address = 0;  // every connection comes from 127.0.0.1
  http::App app(std::move(settings));
  // On the loop, as a handler that finds its page in memory would be.
  app.Get("/", [](http::Context& context) -> http::Task {
    context.SetSharedBody(Page(), "text/html; charset=utf-8");
    co_return errors::Status();
  });
  return app;
}

int Connect(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval timeout{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

constexpr std::string_view kPlainRequest = "GET / HTTP/1.1\r\nHost: test\r\n\r\n";

// Sends a request for "/" and reads its whole answer (whose length the page's size gives); false
// when the connection fails or the answer is not the page.
bool AskForPage(int fd, std::string_view request = kPlainRequest) {
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    return false;
  }
  thread_local std::array<char, 64 * 1024> answer;
  std::size_t received = 0;
  const char* body = nullptr;
  while (body == nullptr ||
         received < static_cast<std::size_t>(body - answer.data()) + Page()->size()) {
    const ssize_t n = ::recv(fd, answer.data() + received, answer.size() - received, 0);
    if (n <= 0) return false;
    received += static_cast<std::size_t>(n);
    if (body == nullptr) {
      const std::string_view text(answer.data(), received);
      const std::size_t end = text.find("\r\n\r\n");
      if (end != std::string_view::npos) {
        if (!text.starts_with("HTTP/1.1 200 ")) return false;
        if (text.find("\r\nContent-Length: 18432\r\n") == std::string_view::npos) return false;
        body = answer.data() + end + 4;
      }
    }
  }
  return received == static_cast<std::size_t>(body - answer.data()) + Page()->size();
}

// The live heap once the server has settled: the same figure three samples in a row.
long long SettledLiveBytes() {
  long long last = live_bytes.load();
  int same = 0;
  for (int i = 0; i < 200 && same < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const long long now = live_bytes.load();
    same = now == last ? same + 1 : 0;
    last = now;
  }
  return last;
}

class ConnectionHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = app_.Start("127.0.0.1:0");
    ASSERT_TRUE(started.has_value()) << started.error().Text();
    server_ = std::move(*started);
  }
  void TearDown() override {
    for (int fd : fds_) ::close(fd);
  }

  http::App app_ = MakeApp();
  std::unique_ptr<http::Server> server_;
  std::vector<int> fds_;
};

// Allocations per answer once the connection and the server's caches are warm.
struct AnswerCost {
  double allocations = 0;
  double bytes = 0;
};
AnswerCost CostOfAnswers(int fd, std::string_view request) {
  for (int i = 0; i < 20; ++i) {
    if (!AskForPage(fd, request)) return {-1, -1};
  }
  constexpr int kRequests = 200;
  const long long count_before = allocations.load();
  const long long bytes_before = allocated_bytes.load();
  for (int i = 0; i < kRequests; ++i) {
    if (!AskForPage(fd, request)) return {-1, -1};
  }
  return {static_cast<double>(allocations.load() - count_before) / kRequests,
          static_cast<double>(allocated_bytes.load() - bytes_before) / kRequests};
}

// The stages of the blog's own application, in its order, around a page kept in memory: a stage
// that reads the status after the rest (the operator's counts), the security policy, the static
// files, CORS, the recovery stage, then a handler that answers with the kept bytes, their Vary and
// their entity tag.
http::App MakeSiteLikeApp(const std::string& static_directory) {
  http::Settings settings;
  settings.io_threads = 1;
  settings.worker_threads = 2;
  http::App app(std::move(settings));
  app.Use([](http::Context& context, http::Next next) -> http::Task {
    errors::Status status = co_await next();
    static std::atomic<long long> answered{0};
    if (status && context.Status() == 200) answered.fetch_add(1, std::memory_order_relaxed);
    co_return status;
  });
  app.Use([](http::Context& context, http::Next next) {
    context.SetHeader("Content-Security-Policy",
                      "default-src 'none'; img-src 'self' https: data:; style-src 'self'; "
                      "connect-src 'self'; form-action 'self'; base-uri 'none'; "
                      "frame-ancestors 'self'");
    return next();
  });
  app.Static(static_directory);
  app.Use(http::Cors({}));
  app.Use(http::Recover());
  app.Get("/", [](http::Context& context) -> http::Task {
    context.AddVary("Accept-Encoding");
    context.SetSharedBody(Page(), "text/html; charset=utf-8");
    http::AnswerRevalidated(context, "\"0123456789abcdef\"");
    co_return errors::Status();
  });
  return app;
}

// What a browser sends for a page: a dozen fields, a cookie among them.
constexpr std::string_view kBrowserRequest =
    "GET / HTTP/1.1\r\n"
    "Host: blog.example\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36\r\n"
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;"
    "q=0.8\r\n"
    "Accept-Language: ru-RU,ru;q=0.9,en-US;q=0.8,en;q=0.7\r\n"
    "Accept-Encoding: identity\r\n"
    "Connection: keep-alive\r\n"
    "Upgrade-Insecure-Requests: 1\r\n"
    "Sec-Fetch-Dest: document\r\n"
    "Sec-Fetch-Mode: navigate\r\n"
    "Sec-Fetch-Site: none\r\n"
    "Sec-Fetch-User: ?1\r\n"
    "Cookie: theme=dark; seen=1\r\n"
    "\r\n";

// An idle keep-alive connection waits for its next request without a read buffer, a parser or
// the last exchange: what it keeps is the socket, its timer and the connection's own state.
TEST_F(ConnectionHeapTest, IdleKeepAliveConnectionHoldsUnderTwoKilobytes) {
  constexpr std::size_t kConnections = 400;
  fds_.reserve(kConnections);
  // The first answers warm the loops' caches (frames, timers, descriptors' states), which stay
  // however many connections follow.
  const int warm = Connect(server_->Port());
  ASSERT_GE(warm, 0);
  fds_.push_back(warm);
  ASSERT_TRUE(AskForPage(warm));
  const long long before = SettledLiveBytes();
  for (std::size_t i = 1; i < kConnections; ++i) {
    const int fd = Connect(server_->Port());
    ASSERT_GE(fd, 0);
    fds_.push_back(fd);
    ASSERT_TRUE(AskForPage(fd)) << "connection " << i;
  }
  const long long after = SettledLiveBytes();
  const double each = static_cast<double>(after - before) / (kConnections - 1);
  std::printf("heap per idle keep-alive connection: %.0f bytes\n", each);
  EXPECT_LE(each, 2048.0);
}

// A page kept in memory goes out as it is: neither it nor its header block is copied to the heap
// for an answer. What a request still allocates is small: the coroutine frames of the request
// (9 allocations of about 3.5 KB in all today, where a copy of the page alone would be 18 KB).
// The bound leaves one for a deadline's timer that may start again during the run.
TEST_F(ConnectionHeapTest, AnswerOfAPageKeptInMemoryCopiesNothing) {
  const int fd = Connect(server_->Port());
  ASSERT_GE(fd, 0);
  fds_.push_back(fd);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(AskForPage(fd));
  constexpr int kRequests = 200;
  const long long count_before = allocations.load();
  const long long bytes_before = allocated_bytes.load();
  for (int i = 0; i < kRequests; ++i) ASSERT_TRUE(AskForPage(fd));
  const double count = static_cast<double>(allocations.load() - count_before) / kRequests;
  const double bytes = static_cast<double>(allocated_bytes.load() - bytes_before) / kRequests;
  std::printf("per answer of a page kept in memory: %.2f allocations, %.0f bytes\n", count, bytes);
  EXPECT_LT(bytes, static_cast<double>(Page()->size()) / 2);
  EXPECT_LE(count, 10.0);
}

// The same page through the stages the blog's application has, asked for as a browser asks: the
// fields of the request and the answer, the exchange and the stages that never wait cost no
// allocation, however many fields the request has, and a request that came whole is read without
// a coroutine of its own. What is left (11 today) are coroutine frames, which asio keeps only one
// at a time per thread: the connection's request and its start on the loop (two, and a post),
// the answer, the chain, the stages that wait for the rest of it (the counting, the recovery), the
// handler, the writing, and the write operation. As above, one more is allowed for a timer.
TEST(SiteLikeHeapTest, AnswerOfAPageKeptInMemoryThroughTheSiteStages) {
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("connection-heap-" + std::to_string(::getpid()));
  std::filesystem::create_directories(directory);
  std::ofstream(directory / "style.css") << "body { margin: 0 }\n";
  http::App app = MakeSiteLikeApp(directory.string());
  auto started = app.Start("127.0.0.1:0");
  ASSERT_TRUE(started.has_value()) << started.error().Text();
  const std::unique_ptr<http::Server> server = std::move(*started);
  const int fd = Connect(server->Port());
  ASSERT_GE(fd, 0);

  for (const std::string_view request : {kPlainRequest, kBrowserRequest}) {
    const AnswerCost cost = CostOfAnswers(fd, request);
    ASSERT_GE(cost.allocations, 0) << request;
    std::printf(
        "per answer through the site's stages (%zu-byte request): %.2f allocations, %.0f "
        "bytes\n",
        request.size(), cost.allocations, cost.bytes);
    EXPECT_LE(cost.allocations, 12.0) << request;
  }
  ::close(fd);
  std::filesystem::remove_all(directory);
}

}  // namespace
