// The engine: a coroutine per connection with requests in flight, on the I/O threads (each with
// its own event loop); between requests a connection waits with a plain handler and no buffer.
// The request chain runs in the coroutine too, and awaits its blocking work on the worker pool. A
// connection reads one request at a time (a fresh parser per message, with explicit header and body
// limits and a deadline before every read), answers it, and only then reads the next, so pipelined
// requests are answered in order and at most one read buffer of them waits. The connection feeds
// the parser itself, so that it sees what the parser leaves waiting in the buffer and can bound it.
#include <utility>  // before Asio: its headers use std::exchange without including it

#include <sched.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <csignal>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "compress/compress.h"
#include "errors/propagate.h"
#include "http/address_limit.h"
#include "http/app.h"
#include "http/body_buffers.h"
#include "http/body_pace.h"
#include "http/chunk_limits.h"
#include "http/error.h"
#include "http/exchange.h"
#include "http/exchange_pool.h"
#include "http/file_cache.h"
#include "http/framing.h"
#include "http/header_block.h"
#include "http/host_field.h"
#include "http/http_date.h"
#include "http/pipeline.h"
#include "http/read_buffer.h"
#include "http/response_date.h"
#include "http/static_files.h"
#include "http/target.h"
#include "http/text.h"
#include "http/worker_pool.h"
#include "log/log.h"

namespace http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bh = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Parser = bh::request_parser<bh::string_body, FieldAllocator<char>>;
using Clock = std::chrono::steady_clock;
// A connection's socket and timer name their loop's executor itself rather than a type-erased
// one: each of them, and each timer wait, is smaller by what the erasure costs, and every idle
// connection holds them.
using Socket = asio::basic_stream_socket<tcp, asio::io_context::executor_type>;
using Timer =
    asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, asio::io_context::executor_type>;

constexpr auto kAwait = asio::use_awaitable;

class Connection;

struct Shared {
  std::shared_ptr<const Pipeline> pipeline;
  std::optional<StaticFiles> static_files;
  std::optional<FileCache> file_cache;  // over static_files
  WorkerPool* pool = nullptr;
  std::atomic<std::size_t> connections{0};
  std::optional<AddressLimit> address_limit;

  // A graceful stop: no connection waits for a further request once it is set.
  std::atomic<bool> draining{false};
  // The open connections, so that a graceful stop can close the idle ones; `closed` is
  // signalled whenever one goes away during a stop.
  std::mutex registry_mutex;
  std::unordered_map<const Connection*, std::weak_ptr<Connection>> registry;
  std::condition_variable closed;

  const Settings& settings() const { return pipeline->settings; }

  void Register(const std::shared_ptr<Connection>& connection) {
    std::lock_guard lock(registry_mutex);
    registry.emplace(connection.get(), connection);
  }
  void Unregister(const Connection* connection) {
    std::lock_guard lock(registry_mutex);
    registry.erase(connection);
    --connections;
    if (draining) closed.notify_all();
  }
};

// A deadline for the socket's pending operation. When it passes, the operation is cancelled
// (not the socket closed), so that a read that timed out can still be answered with 408.
//
// Arming and disarming mostly only note the time: a connection arms a deadline for every read and
// every write, and starting and cancelling a timer each time would cost more than a cached page.
// The one timer of the connection waits for the deadline that was armed when it started; when it
// fires it checks the deadline armed now and waits again if that lies ahead. Only a deadline
// earlier than the timer by more than `slack` moves the timer; so a deadline passes at most
// `slack` late.
class Deadline {
 public:
  Deadline(Socket& socket, std::chrono::milliseconds slack)
      : socket_(socket), timer_(socket.get_executor()), slack_(slack) {}

  void Arm(std::chrono::milliseconds timeout) { ArmAt(Clock::now() + timeout); }
  void ArmAt(Clock::time_point due) {
    expired_ = false;
    armed_ = true;
    due_ = due;
    if (!waiting_) {
      Wait();
    } else if (due_ + slack_ < timer_.expiry()) {
      // Cancels the wait; its handler waits again for the new deadline.
      timer_.expires_at(due_);
    }
  }
  void Disarm() { armed_ = false; }
  bool Expired() const { return expired_; }

 private:
  void Wait() {
    waiting_ = true;
    timer_.expires_at(due_);
    timer_.async_wait([this, alive = std::weak_ptr<bool>(alive_)](const error_code&) {
      if (alive.expired()) return;  // the connection is gone, and this with it
      waiting_ = false;
      if (!armed_) return;  // the next Arm starts the timer again
      if (Clock::now() < due_) {
        Wait();
        return;
      }
      armed_ = false;
      expired_ = true;
      error_code ignored;
      socket_.cancel(ignored);
    });
  }

  Socket& socket_;
  Timer timer_;
  std::chrono::milliseconds slack_;
  Clock::time_point due_;
  bool armed_ = false;
  bool waiting_ = false;
  bool expired_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// How late a deadline may pass: an eighth of the shortest time-out, at least 1 ms.
std::chrono::milliseconds DeadlineSlack(const Settings& settings) {
  const auto shortest =
      std::min({settings.header_timeout, settings.body_stall_timeout, settings.body_timeout,
                settings.idle_timeout, settings.write_stall_timeout, settings.linger_timeout});
  return std::max(std::chrono::milliseconds(1), shortest / 8);
}

// Writes a sequence of buffers, with a deadline per piece: a slow reader is fine, a reader that
// stops is not.
template <class Buffers>
asio::awaitable<bool> WriteBuffers(Socket& socket, Deadline& deadline, const Buffers& buffers,
                                   std::chrono::milliseconds stall_timeout) {
  beast::buffers_suffix<Buffers> rest(buffers);
  error_code ec;
  while (beast::buffer_bytes(rest) != 0) {
    deadline.Arm(stall_timeout);
    const std::size_t n = co_await socket.async_write_some(rest, asio::redirect_error(kAwait, ec));
    deadline.Disarm();
    if (ec) co_return false;
    rest.consume(n);
  }
  co_return true;
}

// Waits until a full socket takes bytes again, with the same deadline as a write: false when it
// does not before the deadline, or the connection failed meanwhile.
asio::awaitable<bool> AwaitWritable(Socket& socket, Deadline& deadline,
                                    std::chrono::milliseconds stall_timeout) {
  error_code ec;
  deadline.Arm(stall_timeout);
  co_await socket.async_wait(Socket::wait_write, asio::redirect_error(kAwait, ec));
  deadline.Disarm();
  co_return !ec;
}

bool SocketFull() { return errno == EAGAIN || errno == EWOULDBLOCK; }

// Sends a header block, then a body from the sealed file that holds it (see BodyFile). The header
// goes with MSG_MORE, so that TCP holds it until the body's first bytes join it; the body goes
// with sendfile, which hands the socket the file's pages instead of copying the bytes. Both calls
// are made on the non-blocking socket itself; a socket that is full is awaited, each wait under
// the write-stall deadline, and a call that takes part of what is left is followed by one for the
// rest. A connection the peer closed or reset ends the answer.
asio::awaitable<bool> WriteHeaderAndFile(Socket& socket, Deadline& deadline,
                                         std::string_view header, int file, std::size_t length,
                                         std::chrono::milliseconds stall_timeout) {
  const int out = socket.native_handle();
  while (!header.empty()) {
    const ssize_t n = ::send(out, header.data(), header.size(), MSG_MORE | MSG_NOSIGNAL);
    if (n > 0) {
      header.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && SocketFull()) {
      if (!co_await AwaitWritable(socket, deadline, stall_timeout)) co_return false;
    } else {
      co_return false;
    }
  }
  off_t offset = 0;
  while (static_cast<std::size_t>(offset) < length) {
    const ssize_t n = ::sendfile(out, file, &offset, length - static_cast<std::size_t>(offset));
    if (n > 0) continue;  // sendfile moved the offset on
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && SocketFull()) {
      if (!co_await AwaitWritable(socket, deadline, stall_timeout)) co_return false;
      continue;
    }
    co_return false;  // the peer is gone (EPIPE, ECONNRESET), or the file failed
  }
  co_return true;
}

// The bytes of the response's body: a shared page a handler handed over, or its own.
std::string_view BodyOf(const Exchange& exchange) {
  if (exchange.shared_body) return *exchange.shared_body;
  return exchange.response.body();
}

// Sets the framing of a finished response. Its length is left to the header block, which writes
// it as the last field, where setting it here would have put it.
void Finish(Exchange& exchange, unsigned version, bool keep_alive) {
  auto& response = exchange.response;
  response.version(version == 10 ? 10 : 11);
  response.keep_alive(keep_alive);
  response.erase(bh::field::transfer_encoding);
  response.erase(bh::field::content_length);
  const unsigned status = response.result_int();
  if (status < 200 || status == 204 || status == 304) {
    response.body().clear();
    exchange.shared_body.reset();
    exchange.shared_body_file = -1;
  }
}

// Whether the answer's header carries a length: every answer but those that have no body.
std::optional<std::uint64_t> LengthOf(const Exchange& exchange) {
  const unsigned status = exchange.response.result_int();
  if (status < 200 || status == 204 || status == 304) return std::nullopt;
  return BodyOf(exchange).size();
}

// Sends a finished response: its header block and its body in one gathered write (the header
// alone for HEAD), without a serializer between them and without copying the body; a body that
// has a file of its own goes from that file.
asio::awaitable<bool> WriteResponse(Socket& socket, Deadline& deadline, const Exchange& exchange,
                                    bool head, const Settings& settings) {
  const HeaderBlock header(exchange.response, LengthOf(exchange),
                           ResponseDate(std::chrono::system_clock::now()));
  const std::string_view body = head ? std::string_view() : BodyOf(exchange);
  if (exchange.shared_body_file >= 0 && !body.empty()) {
    co_return co_await WriteHeaderAndFile(socket, deadline, header.Text(),
                                          exchange.shared_body_file, body.size(),
                                          settings.write_stall_timeout);
  }
  const std::array<asio::const_buffer, 2> buffers = {header.Buffer(),
                                                     asio::buffer(body.data(), body.size())};
  co_return co_await WriteBuffers(socket, deadline, buffers, settings.write_stall_timeout);
}

void Route(Exchange& exchange) {
  const auto target = exchange.request.target();
  if (auto parts = SplitTarget({target.data(), target.size()})) {
    exchange.path = parts->path;
    exchange.query = parts->query;
  }
}

// The status an engine failure is answered with; nullopt when the connection is gone and there
// is nobody to answer.
std::optional<int> EngineStatus(const error_code& ec) {
  if (ec == bh::error::header_limit || ec == bh::error::buffer_overflow) return 431;
  if (ec == bh::error::body_limit) return 413;
  if (ec == bh::error::end_of_stream || ec == bh::error::partial_message) return std::nullopt;
  if (ec.category() == bh::make_error_code(bh::error::bad_method).category()) return 400;
  return std::nullopt;
}

std::string EngineText(int status, const error_code& ec) {
  switch (status) {
    case 431:
      return "Request Header Fields Too Large";
    case 413:
      return "Request Entity Too Large";
    case 408:
      return "Request Timeout";
    default:
      return ec.message();
  }
}

// Why a request could not be read whole: the status and text to refuse it with, or no status
// when the client has gone and nobody is left to answer.
struct ReadFailure {
  std::optional<int> status;
  std::string text;
  // The status stays whatever the error handler makes of the answer: HTTP itself names it.
  bool status_kept = false;
};

ReadFailure FailureOf(const error_code& ec) {
  const std::optional<int> status = EngineStatus(ec);
  return ReadFailure{status, status ? EngineText(*status, ec) : std::string()};
}

ReadFailure TimedOut() { return ReadFailure{408, "Request Timeout"}; }

// The parser adds a chunked body's trailer fields to the header fields. They are dropped: every
// check of the request (framing, gates, forwarding headers) looked at its header, and nothing may
// join it after that.
void DropTrailerFields(Request& request, std::size_t header_fields) {
  auto field = request.begin();
  for (std::size_t i = 0; i < header_fields && field != request.end(); ++i) ++field;
  while (field != request.end()) field = request.erase(field);
}

void LogFailure(std::string_view what, const std::exception_ptr& failure);

class Connection {
 public:
  Connection(std::shared_ptr<Shared> shared, Socket socket, std::string client_address,
             AddressLimit::Slot address_slot)
      : shared_(std::move(shared)),
        settings_(shared_->settings()),
        socket_(std::move(socket)),
        deadline_(socket_, DeadlineSlack(settings_)),
        client_address_(std::move(client_address)),
        address_slot_(std::move(address_slot)) {}
  Connection(const Connection&) = delete;
  ~Connection() { shared_->Unregister(this); }

  asio::any_io_executor Executor() { return socket_.get_executor(); }

  // Runs on the connection's loop during a graceful stop: a connection waiting for its next
  // request is closed; one with a request in flight finishes it and closes afterwards.
  void CloseIfIdle() {
    error_code ec;
    if (idle_ && !BytesWaiting()) socket_.cancel(ec);
  }

  // Serves the connection from its first request to its last. Most connections spend most of
  // their life waiting for their next request, so the wait holds neither a read buffer (the last
  // request's is handed back) nor a coroutine: only readiness is awaited, with a plain handler
  // that owns the connection, and the coroutine that reads and answers is started again once
  // bytes have come. The socket is non-blocking: a read that finds nothing costs one call, as the
  // first try of an asynchronous read does, and it makes the readiness wait after it safe, since
  // bytes that come later signal the socket again. Nothing is answered if the idle deadline
  // passes.
  static void Run(std::shared_ptr<Connection> self) {
    Connection& connection = *self;
    if (connection.shared_->draining && !connection.BytesWaiting()) return;
    connection.deadline_.Arm(connection.settings_.idle_timeout);
    connection.idle_ = true;
    ReadWhenReady(std::move(self));
  }

 private:
  static void ReadWhenReady(std::shared_ptr<Connection> self) {
    Connection& connection = *self;
    error_code ec;
    const std::size_t n = connection.socket_.read_some(
        connection.buffer_.prepare(connection.settings_.header_limit), ec);
    if (!ec) {
      connection.buffer_.commit(n);
      connection.idle_ = false;
      connection.deadline_.Disarm();
      ServeNext(std::move(self));
      return;
    }
    if (ec != asio::error::would_block && ec != asio::error::try_again) return;
    connection.buffer_.shrink_to_fit();  // empty: this hands its block back
    connection.socket_.async_wait(Socket::wait_read,
                                  [self = std::move(self)](const error_code& ec) mutable {
                                    if (ec) return;  // closed, timed out, or a graceful stop
                                    ReadWhenReady(std::move(self));
                                  });
  }

  // Reads and answers the request the buffer holds the start of, then the next one that is
  // already there (pipelined), or waits for one.
  static void ServeNext(std::shared_ptr<Connection> self) {
    auto executor = self->socket_.get_executor();
    Connection& connection = *self;
    asio::co_spawn(executor, connection.ServeRequest(),
                   [self = std::move(self)](std::exception_ptr failure, bool open) mutable {
                     LogFailure("connection", failure);
                     if (!open || failure) return;
                     if (self->buffer_.size() != 0) {
                       ServeNext(std::move(self));
                     } else {
                       Run(std::move(self));
                     }
                   });
  }

  // Reads one request and answers it; false when the connection is to end. The parser and the
  // exchange live in this frame only, so that a connection between requests keeps neither.
  asio::awaitable<bool> ServeRequest() {
    // The exchange is not a part of this frame: it is one of the thread's recycled exchanges,
    // whose arena the parser's fields take their memory from too.
    const ExchangeLease exchange;
    Parser parser(std::piecewise_construct, std::make_tuple(),
                  std::make_tuple(FieldAllocator<char>(exchange.FieldMemory())));
    PrepareParser(parser);
    // The route, when the body's limit needed it before the chain runs.
    std::optional<RouteMatch> route;
    std::size_t header_taken = 0;
    std::optional<ReadFailure> failure;
    if (!ReadBuffered(parser, header_taken, failure)) {
      failure = co_await ReadRequest(parser, route, header_taken);
    }
    if (failure) {
      if (failure->status) co_await Refuse(parser, *exchange, std::move(*failure));
      co_return false;
    }
    exchange->request = parser.release();
    exchange->route = std::move(route);
    const bool keep_alive = exchange->request.keep_alive() && !shared_->draining;
    if (!co_await Answer(*exchange, keep_alive) || !keep_alive) {
      error_code ec;
      socket_.shutdown(Socket::shutdown_send, ec);
      co_return false;
    }
    co_return true;
  }

  // Bytes received but not yet read are a request on its way: a graceful stop answers it.
  bool BytesWaiting() {
    error_code ec;
    return socket_.available(ec) > 0 && !ec;
  }

  void PrepareParser(Parser& parser) {
    parser.header_limit(static_cast<std::uint32_t>(settings_.header_limit));
    // No body limit while the header is read: Beast would refuse a large Content-Length in the
    // middle of the header, and the refusal would not know the request. The route's own limit is
    // checked below, once the header is whole, so that its error handler sees what was asked.
    // (Beast 1.74 takes an empty limit for a limit of zero bytes: the largest number it is.)
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    extension_check_ = {};
    parser.on_chunk_header(extension_check_);
  }

  // Why a whole header cannot be trusted, or nullopt.
  static std::optional<ReadFailure> HeaderProblem(const Parser& parser) {
    if (auto problem = FramingProblem(parser.get().base())) {
      return ReadFailure{400, std::move(*problem)};
    }
    if (auto problem = HostProblem(parser.get().base())) {
      return ReadFailure{400, std::move(*problem), true};
    }
    return std::nullopt;
  }

  // A request without a body that came whole with the bytes already read is taken from the
  // buffer in place, without the coroutines that wait for more (most requests come so). True
  // when the request is read or refused (failure says which); false when more is to come, and
  // ReadRequest goes on from here.
  bool ReadBuffered(Parser& parser, std::size_t& header_taken,
                    std::optional<ReadFailure>& failure) {
    std::optional<std::optional<ReadFailure>> header = TakeBufferedHeader(parser, header_taken);
    if (!header) return false;
    failure = std::move(*header);
    if (!failure) failure = HeaderProblem(parser);
    return failure || parser.is_done();
  }

  // Reads one request whole: its header (of which header_taken bytes are in the parser already),
  // then, once its framing is trusted and the body fits its route's limit, its body. On failure
  // the parser keeps what was read, for the answer.
  asio::awaitable<std::optional<ReadFailure>> ReadRequest(Parser& parser,
                                                          std::optional<RouteMatch>& route,
                                                          std::size_t header_taken) {
    if (!parser.is_header_done()) {
      if (auto failure = co_await ReadHeader(parser, header_taken)) co_return failure;
      if (auto problem = HeaderProblem(parser)) co_return problem;
    }
    if (parser.is_done()) co_return std::nullopt;
    // The body's own limit is its route's, known now that the headers are in.
    const std::size_t limit = BodyLimit(parser.get(), route);
    const auto announced = parser.content_length();
    if (announced && *announced > limit) co_return ReadFailure{413, EngineText(413, {})};
    parser.body_limit(limit);
    if (!co_await MaybeContinue(parser)) co_return ReadFailure{};
    const std::size_t header_fields = parser.chunked() ? Fields(parser.get()) : 0;
    if (auto failure = co_await ReadBody(parser)) {
      if (extension_check_.too_long) co_return ReadFailure{400, "chunk extensions too long"};
      co_return failure;
    }
    if (parser.chunked()) DropTrailerFields(parser.get(), header_fields);
    co_return std::nullopt;
  }

  // Gives the parser what the buffer holds of the header. The outcome once the header is whole
  // (nullopt) or refused; none while more of it is to come. `taken` counts the header's bytes the
  // parser took so far.
  std::optional<std::optional<ReadFailure>> TakeBufferedHeader(Parser& parser, std::size_t& taken) {
    if (buffer_.size() == 0) return std::nullopt;
    error_code ec;
    const std::size_t used = parser.put(buffer_.data(), ec);
    buffer_.consume(used);
    taken += used;
    if (ec && ec != bh::error::need_more) return FailureOf(ec);
    // Until the block ends, all that waits in the buffer belongs to it too.
    const bool done = parser.is_header_done();
    if (taken + (done ? 0 : buffer_.size()) > settings_.header_limit) {
      return FailureOf(bh::error::header_limit);
    }
    if (done) return std::optional<ReadFailure>();
    return std::nullopt;
  }

  // The bytes to ask the socket for: what the buffer holds room for, at least 512 and at most
  // 64 KiB, as Beast's own reads do.
  asio::mutable_buffer Room() { return buffer_.prepare(beast::read_size(buffer_, 65536)); }

  // Reads the request line and headers. Every byte of them counts against header_limit, also
  // those the parser took in earlier reads: the parser's own limit counts only from the field it
  // waits in, so by itself it would let a header block grow to twice the limit and more.
  asio::awaitable<std::optional<ReadFailure>> ReadHeader(Parser& parser, std::size_t taken) {
    const Clock::time_point due = Clock::now() + settings_.header_timeout;
    error_code ec;
    for (;;) {
      if (auto outcome = TakeBufferedHeader(parser, taken)) co_return std::move(*outcome);
      deadline_.ArmAt(due);
      const std::size_t n =
          co_await socket_.async_read_some(Room(), asio::redirect_error(kAwait, ec));
      deadline_.Disarm();
      if (ec) co_return deadline_.Expired() ? TimedOut() : ReadFailure{};
      buffer_.commit(n);
    }
  }

  // Reads the body the header announced. What the parser leaves in the buffer between reads is
  // an unfinished chunk-size line or trailer section (it takes every other byte of a body as it
  // comes), so bounding it bounds the buffer.
  asio::awaitable<std::optional<ReadFailure>> ReadBody(Parser& parser) {
    parser.eager(true);
    BodyPace pace(settings_, Clock::now());
    error_code ec;
    for (;;) {
      if (buffer_.size() != 0) {
        const std::size_t used = parser.put(buffer_.data(), ec);
        buffer_.consume(used);
        if (ec && ec != bh::error::need_more) co_return FailureOf(ec);
        if (parser.is_done()) co_return std::nullopt;
        if (parser.chunked()) {
          const auto waiting = buffer_.data();
          if (auto problem =
                  UnfinishedChunkProblem({static_cast<const char*>(waiting.data()), waiting.size()},
                                         settings_.header_limit)) {
            co_return ReadFailure{problem->status, std::move(problem->text)};
          }
        }
      }
      deadline_.ArmAt(pace.ReadDue(Clock::now()));
      const std::size_t n =
          co_await socket_.async_read_some(Room(), asio::redirect_error(kAwait, ec));
      deadline_.Disarm();
      if (ec) co_return deadline_.Expired() ? TimedOut() : ReadFailure{};
      buffer_.commit(n);
      pace.Received(n);
    }
  }

  // The body limit of the request's route, which is matched here once and kept for the chain.
  std::size_t BodyLimit(const Request& request, std::optional<RouteMatch>& route) {
    const auto method_name = request.method_string();
    const auto target = request.target();
    const std::optional<Method> method = ParseMethod({method_name.data(), method_name.size()});
    const std::optional<TargetParts> parts = SplitTarget({target.data(), target.size()});
    if (!method || !parts) return settings_.body_limit;
    route = shared_->pipeline->router.Match(*method, parts->path);
    return shared_->pipeline->BodyLimit(*route);
  }

  static std::size_t Fields(const Request& request) {
    return static_cast<std::size_t>(std::distance(request.begin(), request.end()));
  }

  // Answers "100 Continue" to a client that waits for it before sending its body.
  asio::awaitable<bool> MaybeContinue(const Parser& parser) {
    const auto& header = parser.get();
    if (parser.is_done() || header.version() < 11) co_return true;
    const auto expect = header[bh::field::expect];
    if (!text::EqualsNoCase({expect.data(), expect.size()}, "100-continue")) co_return true;
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    error_code ec;
    deadline_.Arm(settings_.write_stall_timeout);
    co_await asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                               asio::redirect_error(kAwait, ec));
    deadline_.Disarm();
    co_return !ec;
  }

  // A request the engine cannot accept: the error handler gives the answer (with the status HTTP
  // names for it, where it names one), the connection closes after it.
  asio::awaitable<void> Refuse(const Parser& parser, Exchange& exchange, ReadFailure failure) {
    const int status = *failure.status;
    exchange.client_address = client_address_;
    exchange.views = settings_.views.get();
    if (parser.is_header_done()) {
      exchange.request.base() = parser.get().base();
      Route(exchange);
    }
    exchange.pool = shared_->pool;
    {
      Context context(exchange);
      co_await shared_->pipeline->HandleError(context,
                                              FrameworkError(status, std::move(failure.text)));
    }
    if (failure.status_kept) exchange.response.result(static_cast<unsigned>(status));
    const bool head = exchange.request.method() == bh::verb::head;
    Finish(exchange, exchange.request.version(), false);
    if (co_await WriteResponse(socket_, deadline_, exchange, head, settings_)) {
      co_await Linger();
    }
  }

  // Reads and drops what the client is still sending for a while, so that closing does not
  // reset the connection before the client has read the answer.
  asio::awaitable<void> Linger() {
    error_code ec;
    socket_.shutdown(Socket::shutdown_send, ec);
    deadline_.Arm(settings_.linger_timeout);
    char sink[16384];
    while (!ec) {
      co_await socket_.async_read_some(asio::buffer(sink), asio::redirect_error(kAwait, ec));
    }
    deadline_.Disarm();
  }

  asio::awaitable<bool> Answer(Exchange& exchange, bool keep_alive) {
    const unsigned version = exchange.request.version();
    const auto method_name = exchange.request.method_string();
    const std::optional<Method> method = ParseMethod({method_name.data(), method_name.size()});
    const bool head = method == Method::kHead;
    if (!method) {
      exchange.response.result(400);
      exchange.response.set(bh::field::content_type, "text/plain; charset=utf-8");
      exchange.response.body() = "Invalid http method";
      Finish(exchange, version, keep_alive);
      co_return co_await WriteResponse(socket_, deadline_, exchange, false, settings_);
    }
    exchange.client_address = client_address_;
    exchange.views = settings_.views.get();
    const auto target = exchange.request.target();
    const std::optional<TargetParts> parts = SplitTarget({target.data(), target.size()});
    if (parts) {
      exchange.path = parts->path;
      exchange.query = parts->query;
      if ((*method == Method::kGet || head) && shared_->file_cache) {
        FileCache::Found found = shared_->file_cache->Find(exchange.path);
        if (found.cached) {
          co_return co_await SendCached(exchange, *found.cached, version, keep_alive, head);
        }
        if (found.opened) {
          co_return co_await SendFile(exchange, std::move(*found.opened), version, keep_alive,
                                      head);
        }
      }
    }
    exchange.pool = shared_->pool;
    {
      Context context(exchange);
      if (parts) {
        co_await shared_->pipeline->Run(context);
      } else {
        co_await shared_->pipeline->HandleError(context,
                                                FrameworkError(400, "malformed request target"));
      }
    }
    // A graceful stop that began meanwhile makes this the connection's last answer.
    Finish(exchange, version, keep_alive && !shared_->draining);
    const bool written = co_await WriteResponse(socket_, deadline_, exchange, head, settings_);
    ReturnBodyBuffer(std::move(exchange.response.body()));
    co_return written;
  }

  // The header of a static file's answer: 304 with only Last-Modified, or 200 with its type and
  // length; then the Connection field as Beast sets it (HTTP/1.1 keeps connections open unless
  // told, 1.0 closes them unless told). A file kept in coded forms also names its coding, and
  // says on every answer, 304 and identity included, that the answer depends on Accept-Encoding.
  static bh::response<bh::empty_body> FileHeader(unsigned version, bool keep_alive,
                                                 bool not_modified, std::string_view content_type,
                                                 std::string_view last_modified, std::uint64_t size,
                                                 bool varies = false,
                                                 std::string_view content_encoding = {}) {
    bh::response<bh::empty_body> header;
    header.version(version == 10 ? 10 : 11);
    header.result(not_modified ? bh::status::not_modified : bh::status::ok);
    if (!not_modified) {
      header.set(bh::field::content_type,
                 beast::string_view(content_type.data(), content_type.size()));
      if (!content_encoding.empty()) {
        header.set(bh::field::content_encoding,
                   beast::string_view(content_encoding.data(), content_encoding.size()));
      }
    }
    header.set(bh::field::last_modified,
               beast::string_view(last_modified.data(), last_modified.size()));
    if (!not_modified) header.set(bh::field::content_length, std::to_string(size));
    if (varies) header.set(bh::field::vary, "Accept-Encoding");
    header.keep_alive(keep_alive);
    return header;
  }

  static bool NotModifiedSince(const Exchange& exchange,
                               std::chrono::system_clock::time_point modified) {
    const auto since_field = exchange.request[bh::field::if_modified_since];
    const auto since = ParseHttpDate({since_field.data(), since_field.size()});
    return since && modified <= *since;
  }

  // A file from memory: the header and the content, in the coding the client prefers among
  // those the file is kept in, leave in one gathered write.
  asio::awaitable<bool> SendCached(Exchange& exchange, const CachedFile& file, unsigned version,
                                   bool keep_alive, bool head) {
    const bool not_modified = NotModifiedSince(exchange, file.modified);
    const CodedBody coded = ChooseCoding(exchange.request, file);
    const HeaderBlock header(
        FileHeader(version, keep_alive, not_modified, file.content_type, file.last_modified,
                   coded.body.size(), file.codings->Varies(), compress::Token(coded.coding)),
        std::nullopt, ResponseDate(std::chrono::system_clock::now()));
    const bool body = !not_modified && !head;
    const std::array<asio::const_buffer, 2> buffers = {
        header.Buffer(), body ? asio::buffer(coded.body) : asio::const_buffer()};
    co_return co_await WriteBuffers(socket_, deadline_, buffers, settings_.write_stall_timeout);
  }

  struct CodedBody {
    compress::Coding coding;
    std::string_view body;
  };

  // The form of a cached file to send: the coding Accept-Encoding prefers when the file is kept
  // in it, the content as it is otherwise. Several Accept-Encoding fields read as one list.
  static CodedBody ChooseCoding(const Request& request, const CachedFile& file) {
    if (!file.codings->Varies()) return {compress::Coding::kIdentity, file.content};
    const auto fields = request.equal_range(bh::field::accept_encoding);
    std::string joined;
    std::string_view accept;
    for (auto it = fields.first; it != fields.second; ++it) {
      const std::string_view value(it->value().data(), it->value().size());
      if (it == fields.first) {
        accept = value;
        continue;
      }
      if (joined.empty()) joined = accept;
      joined += ',';
      joined += value;
      accept = joined;
    }
    const compress::Coding coding = compress::Negotiate(accept);
    if (coding == compress::Coding::kBrotli && !file.codings->brotli.empty()) {
      return {coding, file.codings->brotli};
    }
    if (coding == compress::Coding::kGzip && !file.codings->gzip.empty()) {
      return {coding, file.codings->gzip};
    }
    return {compress::Coding::kIdentity, file.content};
  }

  // A file from disk: the header leaves with the first piece of the content, the rest follows
  // piece by piece.
  asio::awaitable<bool> SendFile(Exchange& exchange, OpenedFile file, unsigned version,
                                 bool keep_alive, bool head) {
    beast::file content;
    content.native_handle(file.Release());  // closed with `content`
    const bool not_modified = NotModifiedSince(exchange, file.Modified());
    const HeaderBlock header(
        FileHeader(version, keep_alive, not_modified, ContentTypeFor(file.RealPath()),
                   FormatHttpDate(file.Modified()), file.Size()),
        std::nullopt, ResponseDate(std::chrono::system_clock::now()));
    std::uint64_t left = not_modified || head ? 0 : file.Size();
    std::vector<char> piece(static_cast<std::size_t>(std::min<std::uint64_t>(left, 65536)));
    bool header_sent = false;
    do {
      std::size_t n = 0;
      if (left > 0) {
        error_code ec;
        n = content.read(piece.data(),
                         static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size())), ec);
        if (ec || n == 0) co_return false;  // the file shrank or failed: the answer cannot end
        left -= n;
      }
      const std::array<asio::const_buffer, 2> buffers = {
          header_sent ? asio::const_buffer() : header.Buffer(), asio::buffer(piece.data(), n)};
      header_sent = true;
      if (!co_await WriteBuffers(socket_, deadline_, buffers, settings_.write_stall_timeout)) {
        co_return false;
      }
    } while (left > 0);
    co_return true;
  }

  std::shared_ptr<Shared> shared_;
  const Settings& settings_;
  Socket socket_;
  Deadline deadline_;
  std::string client_address_;
  AddressLimit::Slot address_slot_;
  ReadBuffer buffer_;
  bool idle_ = false;
  // The parser takes a chunk-size line that arrives whole at once; its extensions are checked as
  // it does (one still arriving is checked in ReadBody, while it waits in the buffer).
  struct ExtensionCheck {
    bool too_long = false;
    void operator()(std::uint64_t, beast::string_view extensions, error_code& error) {
      if (!ChunkExtensionsTooLong({extensions.data(), extensions.size()})) return;
      too_long = true;
      error = bh::error::bad_chunk_extension;
    }
  } extension_check_;
};

// A coroutine of the engine that ended with an exception: the connection (or the listener) is
// gone, and the reason goes to the log rather than nowhere.
void LogFailure(std::string_view what, const std::exception_ptr& failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    logging::Line(std::string("http: ") + std::string(what) +
                  " ended by an exception: " + e.what());
  } catch (...) {
    logging::Line(std::string("http: ") + std::string(what) + " ended by an unknown exception");
  }
}

bool OutOfDescriptors(const error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  const int value = ec.value();
  return value == EMFILE || value == ENFILE || value == ENOBUFS || value == ENOMEM;
}

// Serves an accepted connection on its loop, unless the server, or the client's address, holds as
// many as it may.
void Launch(const std::shared_ptr<Shared>& shared, Socket socket) {
  error_code ec;
  if (shared->connections.load() >= shared->settings().max_connections) {
    socket.close(ec);
    return;
  }
  const auto peer = socket.remote_endpoint(ec);
  std::string address = ec ? std::string() : peer.address().to_string();
  std::optional<AddressLimit::Slot> slot = shared->address_limit->Take(address);
  if (!slot) {
    socket.close(ec);
    return;
  }
  socket.set_option(tcp::no_delay(true), ec);
  // Reads the connection makes itself return at once when nothing has come (see ReadWhenReady).
  socket.non_blocking(true, ec);
  if (ec) {
    socket.close(ec);
    return;
  }
  ++shared->connections;
  auto executor = socket.get_executor();
  auto connection =
      std::make_shared<Connection>(shared, std::move(socket), std::move(address), std::move(*slot));
  shared->Register(connection);
  asio::dispatch(executor, [connection = std::move(connection)]() mutable {
    Connection::Run(std::move(connection));
  });
}

// One I/O thread with its own event loop. A connection stays on the loop that accepted it for its
// whole life, so its handlers never run on two threads and need no strand, and its executor is
// the loop's own (cheaper to copy around than a strand's).
struct Loop {
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
};

// Accepts on the first loop and hands the connections to the loops in turn.
asio::awaitable<void> AcceptLoop(std::shared_ptr<Shared> shared, tcp::acceptor& acceptor,
                                 const std::vector<std::unique_ptr<Loop>>& loops) {
  asio::steady_timer backoff(loops.front()->io);
  std::size_t next = 0;
  for (;;) {
    Socket socket(loops[next]->io);
    next = (next + 1) % loops.size();
    error_code ec;
    co_await acceptor.async_accept(socket, asio::redirect_error(kAwait, ec));
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
      if (OutOfDescriptors(ec)) {
        // Retrying at once would spin: the pending connection stays ready until a descriptor
        // is free. Wait for connections to close.
        backoff.expires_after(std::chrono::milliseconds(50));
        co_await backoff.async_wait(asio::redirect_error(kAwait, ec));
      }
      continue;
    }
    Launch(shared, std::move(socket));
  }
}

// The CPUs this process may run on: a server pinned to two CPUs (taskset, a container's cpuset)
// gains nothing from more I/O threads than that, only context switches.
std::size_t UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::size_t Threads(std::size_t configured, std::size_t per_core, std::size_t minimum) {
  if (configured != 0) return configured;
  const std::size_t cores = UsableCores();
  return std::max(cores * per_core, minimum);
}

errors::Result<tcp::endpoint> ParseAddress(std::string_view address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return errors::Fail("listen: address without port");
  const std::string host(address.substr(0, colon));
  const std::string_view port_text = address.substr(colon + 1);
  unsigned port = 0;
  if (port_text.empty() || port_text.size() > 5) return errors::Fail("listen: bad port");
  for (char c : port_text) {
    if (c < '0' || c > '9') return errors::Fail("listen: bad port");
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port > 65535) return errors::Fail("listen: bad port");
  error_code ec;
  const auto ip = host.empty() ? asio::ip::address_v4::any() : asio::ip::make_address_v4(host, ec);
  if (ec) return errors::Fail("listen: not an IPv4 address: " + host);
  return tcp::endpoint(ip, static_cast<std::uint16_t>(port));
}

// Lets the process hold as many connections as the hard limit allows.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

class RunningServer final : public Server {
 public:
  RunningServer(std::shared_ptr<Shared> shared, std::size_t worker_threads,
                std::size_t worker_limit, std::size_t io_threads)
      : loops_(MakeLoops(io_threads)),
        pool_(worker_threads, worker_limit, std::chrono::seconds(30)),
        acceptor_(loops_.front()->io),
        shared_(std::move(shared)) {
    shared_->pool = &pool_;
  }

  ~RunningServer() override { Stop(); }

  errors::Status Open(const tcp::endpoint& endpoint) {
    error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return errors::Fail("listen: " + ec.message());
    port_ = acceptor_.local_endpoint(ec).port();
    accept_loop_ended_ = accept_loop_end_.get_future();
    asio::co_spawn(loops_.front()->io, AcceptLoop(shared_, acceptor_, loops_),
                   [this](std::exception_ptr failure) {
                     LogFailure("accept loop", failure);
                     accept_loop_end_.set_value();
                   });
    for (const auto& loop : loops_) {
      threads_.emplace_back([&io = loop->io] { io.run(); });
    }
    return {};
  }

  std::uint16_t Port() const override { return port_; }
  std::size_t Connections() const override { return shared_->connections.load(); }

  void Wait() override {
    std::unique_lock lock(mutex_);
    stopped_cv_.wait(lock, [this] { return stopped_; });
  }

  void Shutdown(std::chrono::milliseconds drain_limit) override {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
    }
    shared_->draining = true;
    // The acceptor belongs to the first loop. There, the connections the kernel has already
    // completed are taken (their clients may have sent a request), then closing the acceptor
    // ends the accept loop and the kernel refuses new connections.
    std::promise<void> closed;
    asio::post(loops_.front()->io, [this, &closed] {
      error_code ec;
      acceptor_.non_blocking(true, ec);
      for (std::size_t next = 0; !ec; next = (next + 1) % loops_.size()) {
        Socket socket(loops_[next]->io);
        acceptor_.accept(socket, ec);
        if (!ec) Launch(shared_, std::move(socket));
      }
      acceptor_.close(ec);
      closed.set_value();
    });
    closed.get_future().wait();
    // An accept that had completed before the close may still be queued for the loop: once the
    // loop has ended, every accepted connection is registered.
    if (accept_loop_ended_.valid()) accept_loop_ended_.wait();
    std::vector<std::shared_ptr<Connection>> open;
    {
      std::lock_guard lock(shared_->registry_mutex);
      for (const auto& [key, weak] : shared_->registry) {
        if (auto connection = weak.lock()) open.push_back(std::move(connection));
      }
    }
    for (auto& connection : open) {
      auto executor = connection->Executor();
      asio::post(executor, [connection = std::move(connection)] { connection->CloseIfIdle(); });
    }
    open.clear();
    {
      std::unique_lock lock(shared_->registry_mutex);
      shared_->closed.wait_for(lock, drain_limit, [this] { return shared_->registry.empty(); });
    }
    Stop();
  }

  void Stop() override {
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return;
      stopped_ = true;
    }
    for (const auto& loop : loops_) {
      loop->work.reset();
      loop->io.stop();
    }
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    error_code ec;
    acceptor_.close(ec);
    pool_.Stop();
    stopped_cv_.notify_all();
  }

 private:
  static std::vector<std::unique_ptr<Loop>> MakeLoops(std::size_t count) {
    std::vector<std::unique_ptr<Loop>> loops;
    for (std::size_t i = 0; i < std::max<std::size_t>(count, 1); ++i) {
      loops.push_back(std::make_unique<Loop>());
      // A loop makes its reactor (descriptors of its own) when its first socket is made: done
      // now, because later, in a process out of descriptors, it would fail.
      tcp::socket first(loops.back()->io);
    }
    return loops;
  }

  std::vector<std::unique_ptr<Loop>> loops_;
  WorkerPool pool_;
  std::promise<void> accept_loop_end_;
  std::future<void> accept_loop_ended_;
  tcp::acceptor acceptor_;
  std::shared_ptr<Shared> shared_;
  std::vector<std::thread> threads_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable stopped_cv_;
  bool stopped_ = false;
};

}  // namespace

errors::Result<std::unique_ptr<Server>> App::Start(std::string_view address) const {
  if (!pipeline_->build_errors.empty()) {
    return errors::Fail("http: " + pipeline_->build_errors.front());
  }
  ASSIGN_OR_RETURN(auto endpoint, ParseAddress(address));

  // A peer that goes away mid-write must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();

  auto shared = std::make_shared<Shared>();
  shared->pipeline = std::make_shared<const Pipeline>(*pipeline_);
  shared->address_limit.emplace(pipeline_->settings.max_connections_per_address,
                                pipeline_->settings.trusted_proxies);
  if (!pipeline_->static_directory.empty()) {
    shared->static_files.emplace(pipeline_->static_directory);
    shared->file_cache.emplace(*shared->static_files);
  }
  const Settings& settings = pipeline_->settings;
  const std::size_t worker_threads = Threads(settings.worker_threads, 4, 32);
  auto server = std::make_unique<RunningServer>(shared, worker_threads,
                                                std::max(settings.worker_limit, worker_threads),
                                                Threads(settings.io_threads, 1, 1));
  RETURN_IF_ERROR(server->Open(endpoint));
  return std::unique_ptr<Server>(std::move(server));
}

errors::Status App::Listen(std::string_view address) const {
  // Taken over before the port opens, so that no signal finds the default action (an abrupt
  // end) once requests can arrive.
  asio::io_context signal_io;
  asio::signal_set signals(signal_io, SIGINT, SIGTERM);
  ASSIGN_OR_RETURN(auto server, Start(address));
  signals.async_wait([](const error_code&, int) {});
  signal_io.run();
  server->Shutdown(pipeline_->settings.drain_timeout);
  return {};
}

}  // namespace http
