#pragma once

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "tmpl/value.h"

namespace tmpl::detail {

// A value during execution: either borrowed from data that outlives the step that uses it, or
// owned (a function's result). Borrowing is what keeps a rendering from copying the page's data
// (and from touching its reference counts, which threads rendering the same cached data would
// otherwise fight over).
class Held {
 public:
  Held() = default;
  // stable: the value lives as long as the whole execution (the top-level data, a literal of the
  // template, or a part of either), so a variable may keep a pointer to it.
  static Held Borrow(const Value& v, bool stable) {
    Held h;
    h.ptr_ = &v;
    h.stable_ = stable;
    return h;
  }
  static Held Own(Value v) {
    Held h;
    h.own_ = std::move(v);
    return h;
  }

  const Value& get() const { return ptr_ != nullptr ? *ptr_ : own_; }
  bool borrowed() const { return ptr_ != nullptr; }
  bool stable() const { return ptr_ != nullptr && stable_; }

  // A part of this value (a field, an element): borrowed as this one is, or copied when this one
  // is owned and would take the part with it.
  Held Part(const Value& part) const { return ptr_ != nullptr ? Borrow(part, stable_) : Own(part); }

  // The value itself, moved out when owned.
  Value Take() && { return ptr_ != nullptr ? *ptr_ : std::move(own_); }

 private:
  const Value* ptr_ = nullptr;
  bool stable_ = false;
  Value own_;
};

// The evaluated arguments of one call, kept on the stack for the usual handful.
class HeldList {
 public:
  void Push(Held h) {
    if (heap_.empty() && n_ < inline_.size()) {
      inline_[n_++] = std::move(h);
      return;
    }
    if (heap_.empty()) {
      for (std::size_t i = 0; i < n_; ++i) heap_.push_back(std::move(inline_[i]));
    }
    heap_.push_back(std::move(h));
    ++n_;
  }
  std::span<Held> span() { return heap_.empty() ? std::span<Held>(inline_.data(), n_) : heap_; }

 private:
  std::array<Held, 4> inline_;
  std::vector<Held> heap_;
  std::size_t n_ = 0;
};

// Pointers to the values of held arguments, as Args hands them to a function.
class ArgPointers {
 public:
  explicit ArgPointers(std::span<Held> args) {
    if (args.size() > inline_.size()) heap_.resize(args.size());
    const Value** p = args.size() > inline_.size() ? heap_.data() : inline_.data();
    for (std::size_t i = 0; i < args.size(); ++i) p[i] = &args[i].get();
    view_ = std::span<const Value* const>(p, args.size());
  }
  ArgPointers(const ArgPointers&) = delete;
  ArgPointers& operator=(const ArgPointers&) = delete;
  std::span<const Value* const> view() const { return view_; }

 private:
  std::array<const Value*, 8> inline_{};
  std::vector<const Value*> heap_;
  std::span<const Value* const> view_;
};

}  // namespace tmpl::detail
