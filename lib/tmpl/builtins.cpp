/*
 * Computes the result of one built-in call from arguments that are already evaluated. CallBuiltin
 * picks the function and checks the number of arguments, then leaves equality to Equal, ordering
 * to Order and element access to Index; the printing functions first turn their arguments into one
 * text. Wrong counts and unsuitable kinds come back as failed Results carrying a message.
 */
#include "tmpl/builtins.h"

#include <array>
#include <string>
#include <vector>

#include "errors/propagate.h"
#include "escape/markup.h"
#include "tmpl/clock_observer.h"
#include "tmpl/escape.h"
#include "tmpl/print.h"

namespace tmpl::detail {
namespace {

using errors::Fail;
using errors::Result;

errors::Status WantArgs(std::span<Held> args, std::size_t want) {
  if (args.size() == want) return {};
  return Fail("wrong number of arguments: want " + std::to_string(want) + ", got " +
              std::to_string(args.size()));
}

// Lets safe HTML compare with plain text and serve as a map key by its characters. Messages use
// the original kinds instead, as KindPair does.
Kind Normalized(Kind k) { return k == Kind::kSafeHtml ? Kind::kText : k; }

std::string KindPair(const Value& a, const Value& b) {
  return std::string(KindName(a.kind())) + " and " + std::string(KindName(b.kind()));
}

Result<bool> Equal(const Value& a, const Value& b) {
  Kind ka = Normalized(a.kind());
  Kind kb = Normalized(b.kind());
  // Decided before the kinds are compared, so a missing value can be tested against anything
  // without an error: nothing equals nothing, and nothing against 3 is false.
  if (ka == Kind::kNothing || kb == Kind::kNothing) return ka == kb;
  if (ka != kb) return Fail("incompatible kinds for comparison: " + KindPair(a, b));
  switch (ka) {
    case Kind::kBool:
      return a.AsBool() == b.AsBool();
    case Kind::kInt:
      return a.AsInt() == b.AsInt();
    case Kind::kText:
      return a.AsText() == b.AsText();
    case Kind::kTime:
      // The answer depends on the microseconds of both.
      NoteClock(a, ClockUse::kUnbounded);
      // Both sides are reported because either may be the clock's; NoteClock ignores a time that
      // is not.
      NoteClock(b, ClockUse::kUnbounded);
      // Offsets do not count: 03:00 at +03:00 equals 00:00 at UTC on the same day.
      return a.AsTime().instant == b.AsTime().instant;
    default:
      return Fail("cannot compare values of kind " + std::string(KindName(a.kind())));
  }
}

// -1, 0 or 1 for two integers or two texts.
Result<int> Order(const Value& a, const Value& b) {
  Kind ka = Normalized(a.kind());
  Kind kb = Normalized(b.kind());
  if (ka != kb) return Fail("incompatible kinds for comparison: " + KindPair(a, b));
  if (ka == Kind::kInt) return a.AsInt() < b.AsInt() ? -1 : a.AsInt() > b.AsInt() ? 1 : 0;
  if (ka == Kind::kText) {
    // compare promises only the sign of its result, hence the reduction to -1, 0 or 1.
    int c = a.AsText().compare(b.AsText());
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
  return Fail("cannot order values of kind " + std::string(KindName(a.kind())) +
              "; expected integers or texts");
}

// Walks down from args[0], one key per step, so a list in a map is reached with two keys. Without
// keys the first argument itself is the result. It is moved out of args, so the caller's first
// element must not be read afterwards.
Result<Held> Index(std::span<Held> args) {
  if (args.empty()) return Fail("wrong number of arguments: want at least 1, got 0");
  Held cur = std::move(args[0]);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const Value& v = cur.get();
    const Value& key = args[i].get();
    switch (v.kind()) {
      case Kind::kNothing:
        // Ends the walk with nothing and leaves the remaining keys unexamined, so a lookup through
        // a missing entry gives nothing instead of an error.
        return Held::Own(Value());
      case Kind::kList: {
        if (key.kind() != Kind::kInt) {
          return Fail("a list is indexed by an integer, not by " +
                      std::string(KindName(key.kind())));
        }
        const List& list = v.AsList();
        // For a list of 2 the indexes 0 and 1 pass, while -1 and 2 are errors. A map differs: a
        // key it lacks yields nothing.
        if (key.AsInt() < 0 || static_cast<std::uint64_t>(key.AsInt()) >= list.size()) {
          return Fail("index " + std::to_string(key.AsInt()) + " out of range for a list of " +
                      std::to_string(list.size()));
        }
        // Replaces the value that v and list were read from, so neither may be used after this;
        // the next round fetches v anew.
        cur = cur.Part(list[static_cast<std::size_t>(key.AsInt())]);
        break;
      }
      case Kind::kMap: {
        const Value* found = nullptr;
        if (key.kind() == Kind::kInt) {
          found = v.AsMap().Find(key.AsInt());
        } else if (Normalized(key.kind()) == Kind::kText) {
          found = v.AsMap().Find(key.AsText());
        } else {
          return Fail("a map is indexed by a text or an integer, not by " +
                      std::string(KindName(key.kind())));
        }
        if (found == nullptr) return Held::Own(Value());
        cur = cur.Part(*found);
        break;
      }
      default:
        return Fail("cannot index a value of kind " + std::string(KindName(v.kind())));
    }
  }
  return cur;
}

}  // namespace

Result<Held> CallBuiltin(Builtin builtin, std::span<Held> args) {
  switch (builtin) {
    case Builtin::kNot:
      RETURN_IF_ERROR(WantArgs(args, 1));
      return Held::Own(Value(!args[0].get().Truth()));
    case Builtin::kLen: {
      RETURN_IF_ERROR(WantArgs(args, 1));
      const Value& v = args[0].get();
      switch (v.kind()) {
        case Kind::kText:
        case Kind::kSafeHtml:
          // Counts bytes, not characters: "é" in UTF-8 has length 2.
          return Held::Own(Value(v.AsText().size()));
        case Kind::kList:
          return Held::Own(Value(v.AsList().size()));
        case Kind::kMap:
          return Held::Own(Value(v.AsMap().size()));
        default:
          return Fail("len of a value of kind " + std::string(KindName(v.kind())) +
                      "; expected a text, a list or a map");
      }
    }
    case Builtin::kIndex:
      return Index(args);
    case Builtin::kEq: {
      if (args.size() < 2) {
        return Fail("wrong number of arguments: want at least 2, got " +
                    std::to_string(args.size()));
      }
      // True when the first argument equals one of the others, stopping at the first match. Order
      // matters for errors: eq 1 1 "x" is true without looking at "x", but eq 1 "x" 1 fails on the
      // mismatched kinds.
      for (std::size_t i = 1; i < args.size(); ++i) {
        ASSIGN_OR_RETURN(auto eq, Equal(args[0].get(), args[i].get()));
        if (eq) return Held::Own(Value(true));
      }
      return Held::Own(Value(false));
    }
    case Builtin::kNe: {
      RETURN_IF_ERROR(WantArgs(args, 2));
      ASSIGN_OR_RETURN(auto eq, Equal(args[0].get(), args[1].get()));
      // Different kinds remain an error here too; they do not count as unequal.
      return Held::Own(Value(!eq));
    }
    case Builtin::kLt:
    case Builtin::kLe:
    case Builtin::kGt:
    case Builtin::kGe: {
      RETURN_IF_ERROR(WantArgs(args, 2));
      ASSIGN_OR_RETURN(auto order, Order(args[0].get(), args[1].get()));
      // All four operators are read off the one three-way result: for 2 and 3 order is -1, so lt
      // and le hold while gt and ge do not.
      bool r = builtin == Builtin::kLt   ? order < 0
               : builtin == Builtin::kLe ? order <= 0
               : builtin == Builtin::kGt ? order > 0
                                         : order >= 0;
      return Held::Own(Value(r));
    }
    case Builtin::kPrint:
    case Builtin::kHtml:
    case Builtin::kUrlQuery:
    case Builtin::kJs: {
      ArgPointers pointers(args);
      std::string printed;
      AppendPrint(printed, Args(pointers.view()));
      // The other three escape this same printed text, and exactly one of the conditions below
      // holds for them.
      if (builtin == Builtin::kPrint) return Held::Own(Value(std::move(printed)));
      std::string escaped;
      if (builtin == Builtin::kHtml) escape::AppendHtml(escaped, printed);
      if (builtin == Builtin::kUrlQuery) AppendQueryEscaped(escaped, printed);
      if (builtin == Builtin::kJs) AppendJsStringEscaped(escaped, printed);
      return Held::Own(Value(std::move(escaped)));
    }
    case Builtin::kPrintf: {
      // The emptiness test has to come first: args[0] here and subspan(1) below both need at least
      // one argument.
      if (args.empty() || Normalized(args[0].get().kind()) != Kind::kText) {
        return Fail("printf needs a format text as its first argument");
      }
      ArgPointers pointers(args.subspan(1));
      std::string out;
      RETURN_IF_ERROR(AppendPrintf(out, args[0].get().AsText(), Args(pointers.view())));
      return Held::Own(Value(std::move(out)));
    }
    case Builtin::kAnd:
    case Builtin::kOr:
    case Builtin::kNone:
      // These have no eager form, so reaching them ends in the error below.
      break;
  }
  return Fail("not a built-in function");
}

}  // namespace tmpl::detail
