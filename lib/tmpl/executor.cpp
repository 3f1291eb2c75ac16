/*
 * Runs a compiled template against a data value and appends the result to an output string. Run
 * fixes the top-level dot, RunCompiled gives a template call its own frame of variable slots, and
 * Walk goes through a node list, handing branches and loops to WalkIf and WalkRange, which call
 * Walk again for their bodies. Values come by two paths: Peek finds one where it already lies, and
 * Eval with its helpers produces a Held that borrows or owns. Callers try the first and fall back
 * to the second, so both must agree on what a read yields.
 */
#include "tmpl/executor.h"

#include <array>
#include <atomic>
#include <string>
#include <utility>

#include "errors/propagate.h"
#include "tmpl/builtins.h"
#include "tmpl/clock_observer.h"
#include "tmpl/escape.h"
#include "tmpl/print.h"

namespace tmpl {

// These three forward to the executor from here because function.h only forward-declares Executor;
// an inline body there could not call its members.
bool CallContext::HasEmbedded() const { return executor_.HasEmbedded(); }
errors::Status CallContext::ExecuteEmbedded() { return executor_.ExecuteEmbedded(); }
const timeutil::ZonedTime* CallContext::Moment() const { return executor_.Moment(); }

namespace detail {

// A kSafeHtml value passes where text is wanted, but text does not pass where kSafeHtml is wanted.
// The position counts from 0 and is reported from 1, and the message names the argument's real
// kind, not the one it was matched as.
errors::Status CheckArgKind(std::size_t position, const Value& arg, Kind want) {
  Kind got = arg.kind() == Kind::kSafeHtml && want == Kind::kText ? Kind::kText : arg.kind();
  if (got == want) return {};
  return errors::Fail("argument " + std::to_string(position + 1) + ": expected " +
                      std::string(KindName(want)) + ", got " + std::string(KindName(arg.kind())));
}

errors::Error WrongArgCount(std::size_t want, std::size_t got) {
  return errors::Error("wrong number of arguments: want " + std::to_string(want) + ", got " +
                       std::to_string(got));
}

namespace {

using errors::Result;

// Stands in when max_depth is 0. Unlike the step and output limits, where 0 switches the check
// off, depth is bounded in every execution because nesting here is C++ recursion.
constexpr std::size_t kDefaultMaxDepth = 1000;

// One shared empty value that outlives any execution, so it can be lent out as stable and a
// variable may keep a pointer to it.
const Value& Nothing() {
  static const Value kNothing;
  return kNothing;
}

std::unexpected<errors::Error> Fail(const Compiled& t, int line, std::string_view message) {
  return errors::Fail(t.file + ":" + std::to_string(line) + ": template \"" + t.name +
                      "\": " + std::string(message));
}

std::unexpected<errors::Error> FailAt(const Compiled& t, const Pipeline& p,
                                      std::string_view message) {
  return Fail(t, p.line, "executing {{" + p.text + "}}: " + std::string(message));
}

// Looks at the remembered index first and scans only when the name there differs. If "Body" is
// found at index 2, the slot becomes 2 and the next record of the same shape matches at once. The
// name is compared on every use, so a stale hint costs a scan and cannot give a wrong field; that
// is why relaxed atomic access is enough when several threads share the slot.
const Value* FindField(const Record& record, const std::string& name, std::uint8_t& hint_slot) {
  std::span<const Record::Field> fields = record.Fields();
  std::atomic_ref<std::uint8_t> hint(hint_slot);
  std::size_t guess = hint.load(std::memory_order_relaxed);
  if (guess < fields.size() && fields[guess].first == name) return &fields[guess].second;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].first == name) {
      // The hint is one byte: index 256 would be cut down to 0, so fields past 255 are found by
      // scanning and leave the hint alone.
      if (i <= 0xFF) hint.store(static_cast<std::uint8_t>(i), std::memory_order_relaxed);
      return &fields[i].second;
    }
  }
  return nullptr;
}

// What an application function does with a time is beyond the engine's sight.
void NoteClockArguments(std::span<const Value* const> args) {
  for (const Value* arg : args) NoteClock(*arg, ClockUse::kUnbounded);
}

// Counts one level of nesting for as long as it lives.
class DepthGuard {
 public:
  // Create the guard before calling Enter, so that the level being entered is already counted. The
  // destructor gives the level back on early error returns too.
  explicit DepthGuard(std::size_t& depth) : depth_(depth) { ++depth_; }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  std::size_t& depth_;
};

}  // namespace

// Remembering the size of the output at the start lets the output limit count only what this
// execution appends: with 100 bytes already there and a limit of 50, the bound is crossed past
// 150. The string and the options are kept by reference and must outlive the executor.
Executor::Executor(std::string& out, const ExecOptions& options)
    : out_(out),
      options_(options),
      limited_(options.limits.max_steps != 0 || options.limits.max_output != 0),
      start_(out.size()),
      max_depth_(options.limits.max_depth != 0 ? options.limits.max_depth : kDefaultMaxDepth),
      embedded_(options.embedded) {}

// An entry that carries an error fails here before anything is written. The dot is lent as stable,
// so variables may point into it, and the caller must keep it alive and unchanged until this
// returns.
errors::Status Executor::Run(const Entry& entry, const Value& dot) {
  if (entry.error) return std::unexpected(*entry.error);
  ClockScope clock(options_.clock_reads);
  top_ = &dot;
  return RunCompiled(*entry.compiled, Held::Borrow(dot, true));
}

errors::Status Executor::ExecuteEmbedded() {
  if (embedded_ == nullptr) return errors::Fail("layout called unexpectedly.");
  // The page runs once, at this place; an "embed" inside the page itself has no page to embed.
  const Template* page = embedded_;
  embedded_ = nullptr;
  // The page gets the top-level dot of the run, not the dot at the place of the call. The status
  // is stored rather than returned at once, so that embedded_ is restored after a failure as well.
  errors::Status status = page->error ? std::unexpected(*page->error)
                                      : RunCompiled(*page->compiled, Held::Borrow(*top_, true));
  embedded_ = page;
  return status;
}

// RunCompiled and Walk each count a level, so a template call costs two. With the default of 1000,
// a template whose body directly calls itself gets 500 calls deep (level 1000), and the 501st
// fails on entering level 1001.
errors::Status Executor::Enter(const Compiled& t, int line) {
  if (depth_ > max_depth_) {
    return Fail(t, line,
                "exceeded the maximum depth of " + std::to_string(max_depth_) +
                    " nested templates and actions");
  }
  return {};
}

// Called before a node runs. Steps are counted only while a step limit is set, and the limit
// itself is allowed: with max_steps at 3, the fourth node fails. The output test sees what earlier
// nodes have written.
errors::Status Executor::CheckLimits(const Compiled& t, int line) {
  if (options_.limits.max_steps != 0 && ++steps_ > options_.limits.max_steps) {
    return Fail(t, line,
                "exceeded the maximum of " + std::to_string(options_.limits.max_steps) + " steps");
  }
  if (options_.limits.max_output != 0 && out_.size() - start_ > options_.limits.max_output) {
    return Fail(t, line,
                "the output exceeds " + std::to_string(options_.limits.max_output) + " bytes");
  }
  return {};
}

errors::Status Executor::RunCompiled(const Compiled& t, Held dot) {
  DepthGuard guard(depth_);
  RETURN_IF_ERROR(Enter(t, 1));
  // The new frame lies on top of the caller's: if 3 slots are in use and this template needs 2, it
  // gets indexes 3 and 4. Operands store slot numbers relative to base.
  std::size_t base = slots_.size();
  slots_.resize(base + static_cast<std::size_t>(t.slots));
  Dot d{&dot.get(), dot.stable()};
  // The first slot of a frame holds the dot the template was called with. It is passed as a copy
  // because d still points at the local dot, which a move would empty.
  SetSlot(base, dot);
  auto flow = Walk(t, t.body, d, base);
  // The frame is dropped before the error is looked at, so a failed template leaves no slots
  // behind. A break or continue in flow is discarded here and does not reach a loop in the caller.
  slots_.resize(base);
  RETURN_IF_ERROR(flow);
  return {};
}

// Stable values are kept as a pointer, and the value the slot owned before is released. Others are
// taken over or copied, since what they point to may be gone or changed by the time the variable
// is read.
void Executor::SetSlot(std::size_t index, Held value) {
  Slot& slot = slots_[index];
  if (value.stable()) {
    slot.stable = &value.get();
    if (!slot.own.IsNothing()) slot.own = Value();
  } else {
    slot.stable = nullptr;
    slot.own = std::move(value).Take();
  }
}

Held Executor::ReadSlot(std::size_t index) const {
  const Slot& slot = slots_[index];
  if (slot.stable != nullptr) return Held::Borrow(*slot.stable, true);
  // Handed out as a copy, because the slot can be assigned again while the reader still holds the
  // value.
  return Held::Own(slot.own);
}

Executor::Peeked Executor::Peek(const Operand& op, Dot dot, std::size_t base) const {
  Peeked at;
  switch (op.type) {
    case Operand::Type::kDot:
      at = {dot.v, dot.stable};
      break;
    case Operand::Type::kVariable: {
      const Slot& slot = slots_[base + static_cast<std::size_t>(op.slot)];
      at = slot.stable != nullptr ? Peeked{slot.stable, true} : Peeked{&slot.own, false};
      break;
    }
    case Operand::Type::kLiteral:
      return {&op.literal, true};
    default:
      return {};
  }
  // Each step moves the pointer to a part of the same data, so the stability of the root holds for
  // the end of the chain. A missing map key ends it with Nothing, a real answer with a non-null
  // pointer; a null pointer tells the caller to use the general path. Keep these cases in step
  // with Fields.
  for (std::size_t k = 0; k < op.fields.size(); ++k) {
    const Value* cur = at.v;
    switch (cur->kind()) {
      case Kind::kNothing:
        return {&Nothing(), true};
      case Kind::kMap:
        at.v = cur->AsMap().Find(op.fields[k]);
        if (at.v == nullptr) return {&Nothing(), true};
        break;
      case Kind::kRecord:
        at.v = FindField(cur->AsRecord(), op.fields[k], op.field_hints[k]);
        if (at.v == nullptr) return {};
        break;
      default:
        return {};
    }
  }
  return at;
}

Executor::Peeked Executor::PeekPipeline(const Pipeline& p, Dot dot, std::size_t base) const {
  // A pipeline that declares a variable is turned away even when it is a plain read, because only
  // Eval stores the value in its slot.
  if (!p.decl.empty() || p.cmds.size() != 1 || p.cmds[0].args.size() != 1) return {};
  return Peek(p.cmds[0].args[0], dot, base);
}

Result<Executor::Flow> Executor::Walk(const Compiled& t, const NodeList& list, Dot dot,
                                      std::size_t base) {
  DepthGuard guard(depth_);
  RETURN_IF_ERROR(Enter(t, list.empty() ? 1 : list.front().line));
  for (const Node& node : list) {
    RETURN_IF_ERROR(Check(t, node.line));
    // Text and plain reads are most of a page: tested first with branches that predict well,
    // before the rarer kinds.
    if (const TextNode* text = std::get_if<TextNode>(&node.v)) {
      out_.append(text->text);
      continue;
    }
    if (const ActionNode* action = std::get_if<ActionNode>(&node.v)) {
      if (const Peeked at = PeekPipeline(*action->pipe, dot, base); at.v != nullptr) {
        WriteEscaped(out_, *at.v, action->escaping);
        continue;
      }
      ASSIGN_OR_RETURN(auto h, Eval(t, *action->pipe, dot, base));
      // A declaring pipeline prints nothing; Eval has already set its variable.
      if (action->pipe->decl.empty()) WriteEscaped(out_, h.get(), action->escaping);
      continue;
    }
    if (const IfNode* branch = std::get_if<IfNode>(&node.v)) {
      auto flow = WalkIf(t, node, *branch, dot, base);
      // An error, break or continue skips the rest of this list and passes upward until WalkRange
      // handles it.
      if (!flow || *flow != Flow::kNormal) return flow;
    } else if (const RangeNode* range = std::get_if<RangeNode>(&node.v)) {
      auto flow = WalkRange(t, node, *range, dot, base);
      if (!flow || *flow != Flow::kNormal) return flow;
    } else if (const TemplateNode* call = std::get_if<TemplateNode>(&node.v)) {
      Held arg = Held::Borrow(Nothing(), true);
      if (call->pipe) {
        ASSIGN_OR_RETURN(auto h, Eval(t, *call->pipe, dot, base));
        arg = std::move(h);
      }
      RETURN_IF_ERROR(RunCompiled(*call->target, std::move(arg)));
    } else if (std::holds_alternative<BreakNode>(node.v)) {
      return Flow::kBreak;
    } else if (std::holds_alternative<ContinueNode>(node.v)) {
      return Flow::kContinue;
    }
  }
  return Flow::kNormal;
}

Result<Executor::Flow> Executor::WalkIf(const Compiled& t, const Node&, const IfNode& n, Dot dot,
                                        std::size_t base) {
  if (const Peeked at = PeekPipeline(*n.pipe, dot, base); at.v != nullptr) {
    if (!at.v->Truth()) return Walk(t, n.else_list, dot, base);
    if (!n.with) return Walk(t, n.then_list, dot, base);
    // The body may change the variable the value was read from: only a stable value can be its
    // dot without a copy.
    if (at.stable) return Walk(t, n.then_list, Dot{at.v, true}, base);
  }
  // Reached when the value could not be peeked, or when a with reads an unstable one. Reading it
  // again does no harm, as Peek changes no values. The local h keeps the value alive while the
  // body uses it as dot.
  ASSIGN_OR_RETURN(auto h, Eval(t, *n.pipe, dot, base));
  if (!h.get().Truth()) return Walk(t, n.else_list, dot, base);
  if (!n.with) return Walk(t, n.then_list, dot, base);
  return Walk(t, n.then_list, Dot{&h.get(), h.stable()}, base);
}

Result<Executor::Flow> Executor::WalkRange(const Compiled& t, const Node& node, const RangeNode& n,
                                           Dot dot, std::size_t base) {
  const Pipeline& p = *n.pipe;
  // The range's variables take each element, not the value ranged over.
  ASSIGN_OR_RETURN(auto h, Eval(t, p, dot, base, false));
  const Value& v = h.get();
  // Sets the variables for one element and runs the body. One declared variable takes the element,
  // two take key and element: over a list of "a" and "b" they become 0 and "a", then 1 and "b".
  // The elements stay inside h, which therefore has to live until the loop ends.
  auto round = [&](Held key, const Value& element) -> Result<Flow> {
    if (p.decl.size() == 1) SetSlot(base + static_cast<std::size_t>(p.decl[0]), h.Part(element));
    if (p.decl.size() == 2) {
      SetSlot(base + static_cast<std::size_t>(p.decl[0]), std::move(key));
      SetSlot(base + static_cast<std::size_t>(p.decl[1]), h.Part(element));
    }
    return Walk(t, n.body, Dot{&element, h.stable()}, base);
  };
  switch (v.kind()) {
    case Kind::kList: {
      const List& list = v.AsList();
      if (list.empty()) break;
      for (std::size_t i = 0; i < list.size(); ++i) {
        ASSIGN_OR_RETURN(auto flow, round(Held::Own(Value(i)), list[i]));
        // Only a break needs a test, since after a continue the next round simply starts.
        // Returning kNormal afterwards keeps the break from ending an enclosing range too.
        if (flow == Flow::kBreak) break;
      }
      return Flow::kNormal;
    }
    case Kind::kMap: {
      const Map& map = v.AsMap();
      if (map.empty()) break;
      for (const auto& [key, element] : map) {
        ASSIGN_OR_RETURN(auto flow, round(h.Part(key.AsValue()), element));
        if (flow == Flow::kBreak) break;
      }
      return Flow::kNormal;
    }
    case Kind::kNothing:
      break;
    default:
      return Fail(
          t, node.line,
          "{{range}} cannot iterate over a value of kind " + std::string(KindName(v.kind())));
  }
  // Empty lists, empty maps and Nothing come here. The flow is passed on unchanged, so a break in
  // the else list acts on the enclosing range.
  return Walk(t, n.else_list, dot, base);
}

// Runs the commands from left to right, lending each the result of the one before as its piped
// argument; Call may move out of it, and the assignment then refills it. The declared variable
// gets a copy, so the value can still be returned.
Result<Held> Executor::Eval(const Compiled& t, const Pipeline& p, Dot dot, std::size_t base,
                            bool assign) {
  Held result;
  for (std::size_t i = 0; i < p.cmds.size(); ++i) {
    ASSIGN_OR_RETURN(result, EvalCommand(t, p, p.cmds[i], dot, base, i > 0 ? &result : nullptr));
  }
  if (assign && !p.decl.empty()) {
    SetSlot(base + static_cast<std::size_t>(p.decl[0]), result);
  }
  return result;
}

Result<Held> Executor::EvalCommand(const Compiled& t, const Pipeline& p, const Command& cmd,
                                   Dot dot, std::size_t base, Held* piped) {
  const Operand& first = cmd.args[0];
  if (first.type == Operand::Type::kFunction) {
    return Call(t, p, first, std::span<const Operand>(cmd.args).subspan(1), dot, base, piped);
  }
  return EvalOperand(t, p, first, dot, base);
}

Result<Held> Executor::EvalOperand(const Compiled& t, const Pipeline& p, const Operand& op, Dot dot,
                                   std::size_t base) {
  Held h;
  switch (op.type) {
    case Operand::Type::kDot:
      h = Held::Borrow(*dot.v, dot.stable);
      break;
    case Operand::Type::kVariable:
      h = ReadSlot(base + static_cast<std::size_t>(op.slot));
      break;
    case Operand::Type::kLiteral:
      return Held::Borrow(op.literal, true);
    case Operand::Type::kFunction:
      return Call(t, p, op, {}, dot, base, nullptr);
    case Operand::Type::kSub: {
      ASSIGN_OR_RETURN(h, Eval(t, *op.sub, dot, base));
      break;
    }
  }
  if (op.fields.empty()) return h;
  return Fields(t, p, std::move(h), op);
}

Result<Held> Executor::Fields(const Compiled& t, const Pipeline& p, Held h, const Operand& op) {
  // The chain is followed by pointer; only its end becomes a held value.
  const Value* cur = &h.get();
  // Holds the number read from a time, which exists nowhere in the data. It is an integer, so a
  // further field after it, as in .Date.Year.X, fails in the default case.
  Value time_field;
  for (std::size_t k = 0; k < op.fields.size(); ++k) {
    const std::string& name = op.fields[k];
    switch (cur->kind()) {
      case Kind::kNothing:
        return Held::Borrow(Nothing(), true);
      case Kind::kMap:
        cur = cur->AsMap().Find(name);
        if (cur == nullptr) return Held::Borrow(Nothing(), true);
        break;
      case Kind::kRecord:
        cur = FindField(cur->AsRecord(), name, op.field_hints[k]);
        if (cur == nullptr) return FailAt(t, p, "the record has no field " + name);
        break;
      case Kind::kTime: {
        timeutil::CivilFields f = cur->AsTime().Local();
        std::int64_t n = 0;
        ClockUse use = ClockUse::kNone;
        if (name == "Year") {
          n = f.year;
          use = ClockUse::kYear;
        } else if (name == "Month") {
          n = f.month;
          use = ClockUse::kMonth;
        } else if (name == "Day") {
          n = f.day;
          use = ClockUse::kDay;
        } else if (name == "Hour") {
          n = f.hour;
          use = ClockUse::kHour;
        } else if (name == "Minute") {
          n = f.minute;
          use = ClockUse::kMinute;
        } else if (name == "Second") {
          n = f.second;
          use = ClockUse::kSecond;
        } else {
          return FailAt(t, p,
                        "a time has no field " + name +
                            "; expected Year, Month, Day, Hour, Minute or Second");
        }
        // Reports just the unit that was read, where a time passed whole to an application
        // function is noted as unbounded.
        NoteClock(*cur, use);
        time_field = Value(n);
        cur = &time_field;
        break;
      }
      default:
        return FailAt(t, p,
                      "cannot read field " + name + " of a value of kind " +
                          std::string(KindName(cur->kind())));
    }
  }
  // The number lives in this stack frame, so it must leave as an owned value. Other ends of the
  // chain go through Part, which copies when h owns the data and would take it along on return.
  if (cur == &time_field) return Held::Own(std::move(time_field));
  return h.Part(*cur);
}

// Takes one of three ways: and/or with early exit, a direct call on arguments read in place, or a
// general call on held arguments. A piped value always counts as the last argument.
Result<Held> Executor::Call(const Compiled& t, const Pipeline& p, const Operand& fn,
                            std::span<const Operand> args, Dot dot, std::size_t base, Held* piped) {
  std::string_view name = fn.text;
  if (fn.function == nullptr && (fn.builtin == Builtin::kAnd || fn.builtin == Builtin::kOr)) {
    // Arguments are evaluated left to right and only until the result is known.
    bool want = fn.builtin == Builtin::kOr;
    if (args.empty() && piped == nullptr) {
      return FailAt(t, p,
                    "error calling " + std::string(name) +
                        ": wrong number of arguments: want at least 1, got 0");
    }
    Held last;
    for (const Operand& a : args) {
      auto h = EvalOperand(t, p, a, dot, base);
      RETURN_IF_ERROR(h);
      // The deciding argument itself is returned, not a boolean: "or" stops at the first true one,
      // "and" at the first false one. If none decides, the last one is the result, and a piped
      // value needs no test because it is the last.
      if (h->get().Truth() == want) return h;
      last = std::move(*h);
    }
    if (piped != nullptr) return std::move(*piped);
    return last;
  }
  // The bound is the size of direct and includes the piped value: three arguments and a piped one
  // fit, four and a piped one take the general way.
  if (fn.function != nullptr && args.size() + (piped != nullptr ? 1 : 0) <= 4) {
    // Arguments that are plain reads are handed over in place, without holding copies.
    std::array<const Value*, 4> direct{};
    std::size_t n = 0;
    for (const Operand& a : args) {
      const Peeked at = Peek(a, dot, base);
      // Stopping early leaves n short of args.size(), so the general way below evaluates all
      // arguments afresh. Nothing has been called or moved yet.
      if (at.v == nullptr) break;
      direct[n++] = at.v;
    }
    if (n == args.size()) {
      if (piped != nullptr) direct[n++] = &piped->get();
      NoteClockArguments(std::span<const Value* const>(direct.data(), n));
      CallContext ctx(*this);
      auto r = fn.function->fn(ctx, Args(std::span<const Value* const>(direct.data(), n)));
      if (!r) return FailAt(t, p, "error calling " + std::string(name) + ": " + r.error().Text());
      return Held::Own(std::move(*r));
    }
  }
  HeldList held;
  for (const Operand& a : args) {
    auto h = EvalOperand(t, p, a, dot, base);
    RETURN_IF_ERROR(h);
    held.Push(std::move(*h));
  }
  if (piped != nullptr) held.Push(std::move(*piped));
  if (fn.function == nullptr) {
    auto r = CallBuiltin(fn.builtin, held.span());
    if (!r) return FailAt(t, p, "error calling " + std::string(name) + ": " + r.error().Text());
    return r;
  }
  // Take the pointers only after the last Push: a fifth argument moves the first four to the heap,
  // and earlier pointers would miss them.
  ArgPointers pointers(held.span());
  NoteClockArguments(pointers.view());
  CallContext ctx(*this);
  auto r = fn.function->fn(ctx, Args(pointers.view()));
  if (!r) return FailAt(t, p, "error calling " + std::string(name) + ": " + r.error().Text());
  return Held::Own(std::move(*r));
}

}  // namespace detail
}  // namespace tmpl
