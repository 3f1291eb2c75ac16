/*
 * Plays a scripted SMTP server on a free loopback port and records what its clients send. One
 * thread per Server runs the io_context: Accept starts a Session for each connection, and the
 * session answers line by line from the Script while adding to a Conversation shared by all
 * connections. The test thread takes copies of that record through Wait or Snapshot, so mutex_
 * guards both the record and the count of active sessions. Wait is woken when a session ends, not
 * when a line arrives.
 */
#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without including it.

#include "support/smtp_server.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <cctype>

#include "base64/base64.h"

namespace support::smtp {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

// A line without a space is taken whole, and "mail FROM:<a@b>" gives "MAIL". The cast to unsigned
// char is needed because toupper is undefined for negative values.
std::string Verb(std::string_view line) {
  std::string verb(line.substr(0, line.find(' ')));
  for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return verb;
}

// "250-first", "250-second", "250 last".
std::string MultiLine(int code, const std::vector<std::string>& lines) {
  // The hyphen tells the client that more lines follow, and the space ends the reply. An empty
  // list would give no reply at all.
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += std::to_string(code) + (i + 1 < lines.size() ? "-" : " ") + lines[i] + "\r\n";
  }
  return out;
}

}  // namespace

// Undoes the dot-stuffing of SMTP: a client sends a line ".x" as "..x", and one leading dot is
// removed from each line here.
std::string Conversation::Message() const {
  std::string message;
  std::size_t at = 0;
  while (at < data.size()) {
    auto end = data.find("\r\n", at);
    if (end == data.npos) end = data.size();
    std::string_view line(data.data() + at, end - at);
    if (line.starts_with('.')) line.remove_prefix(1);
    message.append(line);
    if (end < data.size()) message += "\r\n";
    // Steps over the CRLF; when the last line had none, this lands beyond the size and ends the
    // loop.
    at = end + 2;
  }
  return message;
}

// Compares case-sensitively with the text as sent, so "mail from" does not match "MAIL", although
// Run accepts both.
bool Conversation::Saw(std::string_view prefix) const {
  for (const auto& line : lines) {
    if (line.text.starts_with(prefix)) return true;
  }
  return false;
}

class Server::Impl {
 public:
  // The acceptor binds and listens during construction, with port 0 letting the kernel choose, so
  // Port is valid at once. The thread starts last, when the TLS context and the accept loop are in
  // place.
  explicit Impl(Script script)
      : script_(std::move(script)),
        acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)),
        work_(asio::make_work_guard(io_)) {
    if (script_.tls) {
      tls_context_.emplace(asio::ssl::context::tls_server);
      tls_context_->use_certificate_chain(asio::buffer(script_.tls->certificatePem));
      tls_context_->use_private_key(asio::buffer(script_.tls->privateKeyPem),
                                    asio::ssl::context::pem);
    }
    asio::co_spawn(io_, Accept(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }

  ~Impl() {
    // Stopping makes run return without waiting for open sessions. The join has to come before the
    // members that the thread uses are destroyed.
    io_.stop();
    thread_.join();
  }

  std::uint16_t Port() const { return acceptor_.local_endpoint().port(); }

  Conversation Wait(int connections, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Needs enough connections accepted and none still active: for two connections, the gap after
    // the first has ended does not count. On time-out the record is returned as it stands, so the
    // caller has to check it.
    changed_.wait_for(lock, limit, [this, connections] {
      return conversation_.connections >= connections && active_ == 0;
    });
    return conversation_;
  }

  Conversation Snapshot() {
    std::lock_guard lock(mutex_);
    return conversation_;
  }

 private:
  class Session;

  awaitable<void> Accept();
  awaitable<void> Serve(std::shared_ptr<Session> session);

  // Runs the change with the mutex held, so the change must not call Record or Ended itself.
  template <class F>
  void Record(F&& change) {
    std::lock_guard lock(mutex_);
    change(conversation_);
  }

  void Ended() {
    {
      std::lock_guard lock(mutex_);
      --active_;
    }
    changed_.notify_all();
  }

  const Script script_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  // Keeps run from returning while no operation is pending.
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::optional<asio::ssl::context> tls_context_;
  std::mutex mutex_;
  std::condition_variable changed_;
  Conversation conversation_;
  // Sessions accepted and not yet ended; guarded by mutex_.
  int active_ = 0;
  std::thread thread_;
};

// One client connection, played by the script.
class Server::Impl::Session {
 public:
  Session(Impl& server, tcp::socket socket) : server_(server), socket_(std::move(socket)) {}

  awaitable<void> Run() {
    const Script& script = server_.script_;
    // Reads and records lines but sends nothing, not even a greeting, until the client hangs up,
    // so the client meets its own time-outs.
    if (script.silent) {
      while (co_await ReadLine()) {
      }
      co_return;
    }
    co_await Write(script.greeting + "\r\n");
    // Replies do not depend on the order of commands: MAIL is answered without an EHLO, and DATA
    // is accepted even when mailFromReply was a refusal.
    while (auto line = co_await ReadLine()) {
      const std::string verb = Verb(*line);
      if (verb == "EHLO") {
        if (script.refuseEhlo) {
          co_await Write("502 5.5.2 Error: command not recognized\r\n");
          continue;
        }
        std::vector<std::string> lines = {"smtp.test"};
        lines.insert(lines.end(), script.extensions.begin(), script.extensions.end());
        if (script.tls && !tls_active_) lines.push_back("STARTTLS");
        co_await Write(MultiLine(250, lines));
      } else if (verb == "HELO") {
        co_await Write("250 smtp.test\r\n");
      } else if (verb == "STARTTLS" && script.tls && !tls_active_) {
        // The injected text goes out unencrypted in the same write as the reply, so a test can see
        // what the client does with bytes that arrive ahead of the handshake.
        co_await Write("220 2.0.0 Ready to start TLS\r\n" + script.injectedAfterStartTls);
        // Drops plain text that the client sent behind STARTTLS, so that it is not read as
        // commands inside the TLS session.
        input_.clear();
        tls_.emplace(socket_, *server_.tls_context_);
        co_await tls_->async_handshake(asio::ssl::stream_base::server, use_awaitable);
        // Set only after the handshake, since it switches ReadLine and Write over to the TLS
        // stream. A failed handshake throws and ends the session in Serve.
        tls_active_ = true;
      } else if (verb == "AUTH") {
        co_await Authenticate();
      } else if (verb == "MAIL") {
        co_await Write(script.mailFromReply + "\r\n");
      } else if (verb == "RCPT") {
        co_await Write("250 2.1.5 Ok\r\n");
      } else if (verb == "DATA") {
        co_await Write("354 End data with <CR><LF>.<CR><LF>\r\n");
        co_await ReadData();
        co_await Write("250 2.0.0 Ok: queued\r\n");
      } else if (verb == "QUIT") {
        co_await Write("221 2.0.0 Bye\r\n");
        co_return;
      } else if (verb == "RSET" || verb == "NOOP") {
        co_await Write("250 2.0.0 Ok\r\n");
      } else {
        co_await Write("502 5.5.2 Error: command not recognized\r\n");
      }
    }
  }

 private:
  // Sends each challenge in base64 ("Username:" goes out as "VXNlcm5hbWU6") and records the
  // decoded answer. The answers are not checked: the script's authResult is sent whatever they
  // were, and immediately when there are no challenges. A "*" is the client cancelling.
  awaitable<void> Authenticate() {
    for (const auto& challenge : server_.script_.challenges) {
      co_await Write("334 " + base64::Encode(challenge) + "\r\n");
      auto answer = co_await ReadLine();
      if (!answer) co_return;
      if (*answer == "*") {
        server_.Record([](Conversation& c) { c.answers.push_back("*"); });
        co_await Write("501 5.7.0 Authentication cancelled\r\n");
        co_return;
      }
      auto decoded = base64::Decode(*answer).value_or("<not base64>");
      server_.Record([&](Conversation& c) { c.answers.push_back(decoded); });
    }
    co_await Write(server_.script_.authResult + "\r\n");
  }

  awaitable<void> ReadData() {
    std::string data;
    // Mail lines are kept out of the command record. They are stored with their dot-stuffing,
    // which Message removes, and only once the lone dot has arrived.
    while (auto line = co_await ReadLine(/*record=*/false)) {
      if (*line == ".") {
        server_.Record([&](Conversation& c) {
          c.dataReceived = true;
          c.data = data;
          c.payloads.push_back(data);
        });
        co_return;
      }
      data += *line + "\r\n";
    }
  }

  // The next line up to CRLF (a lone CR or LF stays inside it), or nothing at the end.
  awaitable<std::optional<std::string>> ReadLine(bool record = true) {
    std::size_t length = 0;
    try {
      auto buffer = asio::dynamic_buffer(input_);
      length = tls_active_
                   ? co_await asio::async_read_until(*tls_, buffer, "\r\n", use_awaitable)
                   : co_await asio::async_read_until(socket_, buffer, "\r\n", use_awaitable);
    } catch (const boost::system::system_error&) {
      // A closed connection and a read error look the same to callers, and an unfinished line is
      // not recorded.
      co_return std::nullopt;
    }
    // The length includes the CRLF, and the buffer may hold more than one line: from
    // "NOOP\r\nQUIT\r\n" it is 6, the line is "NOOP", and "QUIT\r\n" stays for the next call.
    std::string line = input_.substr(0, length - 2);
    input_.erase(0, length);
    if (record) {
      server_.Record([&](Conversation& c) { c.lines.push_back({line, tls_active_}); });
    }
    co_return line;
  }

  // Taken by value so that the coroutine owns the bytes while the write is suspended.
  awaitable<void> Write(std::string bytes) {
    if (tls_active_) {
      co_await asio::async_write(*tls_, asio::buffer(bytes), use_awaitable);
    } else {
      co_await asio::async_write(socket_, asio::buffer(bytes), use_awaitable);
    }
  }

  Impl& server_;
  tcp::socket socket_;
  // Refers to socket_ rather than owning it, so it is declared after the socket and destroyed
  // before it.
  std::optional<asio::ssl::stream<tcp::socket&>> tls_;
  bool tls_active_ = false;
  std::string input_;
};

awaitable<void> Server::Impl::Accept() {
  for (;;) {
    tcp::socket socket = co_await acceptor_.async_accept(use_awaitable);
    // Both counts rise under one lock before the session starts, so Wait cannot see the connection
    // counted but not active while it is still to be served.
    Record([this](Conversation& c) {
      ++c.connections;
      ++active_;
    });
    asio::co_spawn(io_, Serve(std::make_shared<Session>(*this, std::move(socket))), asio::detached);
  }
}

awaitable<void> Server::Impl::Serve(std::shared_ptr<Session> session) {
  try {
    co_await session->Run();
  } catch (const std::exception&) {
    // A client that hangs up or fails its handshake simply ends the session.
  }
  // Reached after a normal end and after an exception alike; without it active_ would stay above
  // zero and Wait would run to its limit.
  Ended();
}

Server::Server(Script script)
    : impl_(std::make_unique<Impl>(std::move(script))), port_(std::to_string(impl_->Port())) {}

Server::~Server() = default;

Conversation Server::Wait(std::chrono::milliseconds limit) { return impl_->Wait(1, limit); }

Conversation Server::WaitFor(int connections, std::chrono::milliseconds limit) {
  return impl_->Wait(connections, limit);
}

Conversation Server::Snapshot() { return impl_->Snapshot(); }

}  // namespace support::smtp
