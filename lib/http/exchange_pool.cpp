#include "http/exchange_pool.h"

#include <optional>

namespace http {

struct ExchangeLease::Slot {
  FieldArena arena;
  std::optional<Exchange> exchange;
  Slot* next_spare = nullptr;
};

namespace {

// The slots a thread has handed back, ready for its next request.
class Spares {
 public:
  Spares() = default;
  Spares(const Spares&) = delete;
  Spares& operator=(const Spares&) = delete;
  ~Spares() {
    while (first_ != nullptr) delete Pop();
  }

  ExchangeLease::Slot* Pop() {
    ExchangeLease::Slot* slot = first_;
    if (slot == nullptr) return nullptr;
    first_ = slot->next_spare;
    --count_;
    return slot;
  }

  // False when the thread keeps enough spares already; the caller then frees the slot.
  bool Push(ExchangeLease::Slot* slot) {
    if (count_ >= ExchangeLease::kMaxSpares) return false;
    slot->next_spare = first_;
    first_ = slot;
    ++count_;
    return true;
  }

 private:
  ExchangeLease::Slot* first_ = nullptr;
  int count_ = 0;
};

thread_local Spares spares;

}  // namespace

ExchangeLease::ExchangeLease() : slot_(spares.Pop()) {
  if (slot_ == nullptr) slot_ = new Slot;
  slot_->exchange.emplace(slot_->arena.Resource());
}

ExchangeLease::~ExchangeLease() {
  // The fields go before the arena they live in is emptied.
  slot_->exchange.reset();
  slot_->arena.Reset();
  if (!spares.Push(slot_)) delete slot_;
}

Exchange& ExchangeLease::operator*() const { return *slot_->exchange; }

std::pmr::memory_resource* ExchangeLease::FieldMemory() const { return slot_->arena.Resource(); }

}  // namespace http
