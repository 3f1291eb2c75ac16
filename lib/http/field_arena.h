#pragma once

// Internal to the framework: where the header fields of one exchange live.
#include <utility>  // before Asio: its headers use std::exchange without including it

#include <array>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <memory_resource>
#include <type_traits>

namespace http {

// Hands out memory to the fields of an exchange from a resource the exchange owns, or from the
// heap when it is made without one. Beast makes every field an allocation of its own; from an
// arena, a field costs a few instructions instead of a malloc and a free.
//
// The allocator travels with the fields when they are moved, swapped or copied over other
// fields, so that the request's fields handed from the parser to the exchange stay where they
// are. Fields made from it must not outlive the resource; the exchange that owns the resource
// owns them too.
template <class T>
class FieldAllocator {
 public:
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;

  FieldAllocator() noexcept = default;
  explicit FieldAllocator(std::pmr::memory_resource* resource) noexcept : resource_(resource) {}
  template <class U>
  FieldAllocator(const FieldAllocator<U>& other) noexcept : resource_(other.Resource()) {}

  T* allocate(std::size_t n) {
    return static_cast<T*>(resource_->allocate(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    resource_->deallocate(p, n * sizeof(T), alignof(T));
  }

  std::pmr::memory_resource* Resource() const noexcept { return resource_; }

  template <class U>
  bool operator==(const FieldAllocator<U>& other) const noexcept {
    return resource_ == other.Resource();
  }

 private:
  std::pmr::memory_resource* resource_ = std::pmr::new_delete_resource();
};

using Fields = boost::beast::http::basic_fields<FieldAllocator<char>>;
using Request = boost::beast::http::request<boost::beast::http::string_body, Fields>;
using Response = boost::beast::http::response<boost::beast::http::string_body, Fields>;

// A message whose fields take their memory from `resource`.
template <class Message>
Message MessageIn(std::pmr::memory_resource* resource) {
  return Message(std::piecewise_construct, std::make_tuple(),
                 std::make_tuple(FieldAllocator<char>(resource)));
}

// The memory of one exchange's fields: a few kilobytes in place, which the fields of an ordinary
// request and its answer fit, and blocks from the heap beyond that (a request with many cookies,
// an answer with many fields). Nothing is freed one by one: Reset hands everything back at once,
// once the exchange is over.
class FieldArena {
 public:
  // A browser's request (a dozen fields, cookies) and a page's answer (a dozen fields, the
  // security policy) take about 3 KB together, each field with Beast's 80-byte element.
  static constexpr std::size_t kInlineBytes = 4096;

  FieldArena() : resource_(inline_.data(), inline_.size(), std::pmr::new_delete_resource()) {}
  FieldArena(const FieldArena&) = delete;
  FieldArena& operator=(const FieldArena&) = delete;

  std::pmr::memory_resource* Resource() { return &resource_; }
  // Only once nothing made from the arena is left.
  void Reset() { resource_.release(); }

 private:
  alignas(std::max_align_t) std::array<std::byte, kInlineBytes> inline_;
  std::pmr::monotonic_buffer_resource resource_;
};

}  // namespace http
