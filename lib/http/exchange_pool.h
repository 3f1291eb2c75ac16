#pragma once

// Internal to the framework: exchanges recycled by the thread that serves them.
#include <memory_resource>

#include "http/exchange.h"

namespace http {

// A fresh exchange for one request, whose fields take their memory from an arena that comes with
// it. Both are taken from the spares of the calling thread and go back there, emptied, when the
// lease ends. An I/O thread starts the requests of every connection that became ready together
// before it runs any of them, so it holds about as many exchanges as such a batch has
// connections; at most kMaxSpares (about 4.7 KB each) are kept per thread, so a larger burst
// leaves nothing behind, and a connection that waits for its next request holds no lease.
class ExchangeLease {
 public:
  ExchangeLease();
  ExchangeLease(const ExchangeLease&) = delete;
  ExchangeLease& operator=(const ExchangeLease&) = delete;
  ~ExchangeLease();

  Exchange& operator*() const;
  Exchange* operator->() const { return &**this; }
  // Where fields made for this exchange (a parser's) take their memory from.
  std::pmr::memory_resource* FieldMemory() const;

  // The spares a thread keeps at most.
  static constexpr int kMaxSpares = 32;

  struct Slot;

 private:
  Slot* slot_;
};

}  // namespace http
