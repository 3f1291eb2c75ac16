#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The nine request methods the framework serves; any other method is refused before routing.
namespace http {

enum class Method : std::uint8_t {
  kGet,
  kHead,
  kPost,
  kPut,
  kDelete,
  kConnect,
  kOptions,
  kTrace,
  kPatch
};

inline constexpr std::array<Method, 9> kAllMethods = {
    Method::kGet,     Method::kHead,    Method::kPost,  Method::kPut,  Method::kDelete,
    Method::kConnect, Method::kOptions, Method::kTrace, Method::kPatch};

// Exact, case-sensitive names as they appear on the request line.
std::optional<Method> ParseMethod(std::string_view name);
std::string_view MethodName(Method method);

// A set of methods, one bit each.
class MethodSet {
 public:
  constexpr MethodSet() = default;
  constexpr MethodSet(std::initializer_list<Method> methods) {
    for (Method m : methods) Add(m);
  }
  static constexpr MethodSet All() { return MethodSet(0x1ff); }

  constexpr void Add(Method m) { bits_ |= Bit(m); }
  constexpr bool Has(Method m) const { return (bits_ & Bit(m)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr MethodSet& operator|=(MethodSet other) {
    bits_ |= other.bits_;
    return *this;
  }

 private:
  constexpr explicit MethodSet(std::uint16_t bits) : bits_(bits) {}
  static constexpr std::uint16_t Bit(Method m) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(m));
  }
  std::uint16_t bits_ = 0;
};

}  // namespace http
