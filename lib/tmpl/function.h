#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "errors/errors.h"
#include "errors/propagate.h"
#include "timeutil/zoned_time.h"
#include "tmpl/value.h"

// Functions that templates call by name. The application registers its own (the site's "now",
// "gridsep", ...) on the template set before any template is parsed, since calling a function
// that is not registered is a parse error.
namespace tmpl {

namespace detail {
class Executor;
}

// The evaluated arguments of one call, in order (a piped value comes last).
class Args {
 public:
  explicit Args(std::span<const Value* const> args) : args_(args) {}
  std::size_t size() const { return args_.size(); }
  const Value& operator[](std::size_t i) const { return *args_[i]; }

 private:
  std::span<const Value* const> args_;
};

// What a function may do with the rendering it runs in.
class CallContext {
 public:
  explicit CallContext(detail::Executor& executor) : executor_(executor) {}

  // Whether this rendering has a template bound for embedding (a page rendered inside a layout).
  bool HasEmbedded() const;
  // Executes that template with its data into this rendering's output, at the current place.
  errors::Status ExecuteEmbedded();
  // The moment this rendering is at, when its caller fixed one (see ClockReads); null otherwise.
  const timeutil::ZonedTime* Moment() const;

 private:
  detail::Executor& executor_;
};

// A function's result, or the text of its failure (the rendering then fails, naming the call).
using Function = std::function<errors::Result<Value>(CallContext&, Args)>;

struct FunctionOptions {
  // The function writes markup into the output itself (as "embed" does). Its markup is only safe
  // where element text stands, so calling it anywhere else fails the load of the template.
  bool writes_markup = false;
};

// Builds a Function from a plain callable, checking the number and kinds of the arguments:
//
//   MakeFunction([](std::int64_t i, std::int64_t n) { return (i + 1) % 3 == 0 && n != i + 1; })
//
// Parameters may be const Value& (any kind), bool, std::int64_t, std::string_view (text or safe
// HTML) or timeutil::ZonedTime, optionally preceded by CallContext&. The result may be anything a
// Value is made from, or an errors::Result of it.
template <class F>
Function MakeFunction(F fn);

namespace detail {

// "argument 2: expected an integer, got text" when arg is not of parameter type P.
errors::Status CheckArgKind(std::size_t position, const Value& arg, Kind want);
errors::Error WrongArgCount(std::size_t want, std::size_t got);

template <class P>
struct Param;
template <>
struct Param<const Value&> {
  static errors::Status Check(std::size_t, const Value&) { return {}; }
  static const Value& Get(const Value& v) { return v; }
};
template <>
struct Param<Value> : Param<const Value&> {};
template <>
struct Param<bool> {
  static errors::Status Check(std::size_t i, const Value& v) {
    return CheckArgKind(i, v, Kind::kBool);
  }
  static bool Get(const Value& v) { return v.AsBool(); }
};
template <>
struct Param<std::int64_t> {
  static errors::Status Check(std::size_t i, const Value& v) {
    return CheckArgKind(i, v, Kind::kInt);
  }
  static std::int64_t Get(const Value& v) { return v.AsInt(); }
};
template <>
struct Param<std::string_view> {
  static errors::Status Check(std::size_t i, const Value& v) {
    return CheckArgKind(i, v, Kind::kText);  // safe HTML passes too
  }
  static std::string_view Get(const Value& v) { return v.AsText(); }
};
template <>
struct Param<timeutil::ZonedTime> {
  static errors::Status Check(std::size_t i, const Value& v) {
    return CheckArgKind(i, v, Kind::kTime);
  }
  static timeutil::ZonedTime Get(const Value& v) { return v.AsTime(); }
};

template <class T>
struct Signature : Signature<decltype(&T::operator())> {};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...) const> {
  using Params = std::tuple<A...>;
};
template <class R, class C, class... A>
struct Signature<R (C::*)(A...)> {
  using Params = std::tuple<A...>;
};
template <class R, class... A>
struct Signature<R (*)(A...)> {
  using Params = std::tuple<A...>;
};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<errors::Result<T>> : std::true_type {};

template <class R>
errors::Result<Value> ToResult(R&& r) {
  if constexpr (IsResult<std::remove_cvref_t<R>>::value) {
    RETURN_IF_ERROR(r);
    return Value(std::move(*r));
  } else {
    return Value(std::forward<R>(r));
  }
}

template <bool kWithContext, class F, class... P, std::size_t... I>
errors::Result<Value> Invoke(const F& fn, CallContext& ctx, Args args, std::index_sequence<I...>) {
  if (args.size() != sizeof...(P)) return std::unexpected(WrongArgCount(sizeof...(P), args.size()));
  errors::Status status;
  ((status = status ? Param<P>::Check(I, args[I]) : status), ...);
  RETURN_IF_ERROR(status);
  auto call = [&]() -> decltype(auto) {
    if constexpr (kWithContext) {
      return fn(ctx, Param<P>::Get(args[I])...);
    } else {
      (void)ctx;
      return fn(Param<P>::Get(args[I])...);
    }
  };
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    return Value();
  } else {
    return ToResult(call());
  }
}

template <class F, class Tuple>
struct Adapter;
template <class F, class... P>
struct Adapter<F, std::tuple<P...>> {
  static errors::Result<Value> Call(const F& fn, CallContext& ctx, Args args) {
    return Invoke<false, F, std::remove_cvref_t<P>...>(fn, ctx, args,
                                                       std::index_sequence_for<P...>{});
  }
};
template <class F, class... P>
struct Adapter<F, std::tuple<CallContext&, P...>> {
  static errors::Result<Value> Call(const F& fn, CallContext& ctx, Args args) {
    return Invoke<true, F, std::remove_cvref_t<P>...>(fn, ctx, args,
                                                      std::index_sequence_for<P...>{});
  }
};

}  // namespace detail

template <class F>
Function MakeFunction(F fn) {
  using Params = typename detail::Signature<std::decay_t<F>>::Params;
  return [fn = std::move(fn)](CallContext& ctx, Args args) -> errors::Result<Value> {
    return detail::Adapter<F, Params>::Call(fn, ctx, args);
  };
}

}  // namespace tmpl
