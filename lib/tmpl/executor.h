#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "tmpl/ast.h"
#include "tmpl/held.h"
#include "tmpl/set_data.h"
#include "tmpl/template_set.h"

namespace tmpl::detail {

// One execution: the output, the variables of the templates being run, and the bounds.
class Executor {
 public:
  Executor(std::string& out, const ExecOptions& options);

  errors::Status Run(const Entry& entry, const Value& dot);

  // For CallContext.
  bool HasEmbedded() const { return embedded_ != nullptr; }
  errors::Status ExecuteEmbedded();
  const timeutil::ZonedTime* Moment() const {
    return options_.clock_reads != nullptr ? &options_.clock_reads->moment : nullptr;
  }

 private:
  enum class Flow { kNormal, kBreak, kContinue };

  // The dot of a list: the value and whether it outlives the execution (see Held).
  struct Dot {
    const Value* v;
    bool stable;
  };
  // A variable: a pointer to stable data, or its own value.
  struct Slot {
    const Value* stable = nullptr;
    Value own;
  };

  // A value read in place: where an operand's value already lies, and whether it lives as long
  // as the execution (see Held).
  struct Peeked {
    const Value* v = nullptr;
    bool stable = false;
  };

  errors::Status RunCompiled(const Compiled& t, Held dot);
  // The value of an operand that needs no evaluation: dot, a variable or a literal, followed by
  // fields of maps and records. Empty when the operand needs the general path of EvalOperand (a
  // call, a sub-pipeline, a time's fields, or a field that is missing and must fail with its
  // message there). Most actions of a page are such reads, and this way they cost a few
  // pointer steps instead of a held copy per step.
  Peeked Peek(const Operand& op, Dot dot, std::size_t base) const;
  // The same for a pipeline that is one such operand and declares nothing.
  Peeked PeekPipeline(const Pipeline& p, Dot dot, std::size_t base) const;
  errors::Result<Flow> Walk(const Compiled& t, const NodeList& list, Dot dot, std::size_t base);
  errors::Result<Flow> WalkIf(const Compiled& t, const Node& node, const IfNode& n, Dot dot,
                              std::size_t base);
  errors::Result<Flow> WalkRange(const Compiled& t, const Node& node, const RangeNode& n, Dot dot,
                                 std::size_t base);
  // assign: set the variables the pipeline declares (a range sets them itself, per element).
  errors::Result<Held> Eval(const Compiled& t, const Pipeline& p, Dot dot, std::size_t base,
                            bool assign = true);
  errors::Result<Held> EvalCommand(const Compiled& t, const Pipeline& p, const Command& cmd,
                                   Dot dot, std::size_t base, Held* piped);
  errors::Result<Held> EvalOperand(const Compiled& t, const Pipeline& p, const Operand& op, Dot dot,
                                   std::size_t base);
  errors::Result<Held> Call(const Compiled& t, const Pipeline& p, const Operand& fn,
                            std::span<const Operand> args, Dot dot, std::size_t base, Held* piped);
  errors::Result<Held> Fields(const Compiled& t, const Pipeline& p, Held base, const Operand& op);

  void SetSlot(std::size_t index, Held value);
  Held ReadSlot(std::size_t index) const;
  errors::Status Enter(const Compiled& t, int line);
  errors::Status Check(const Compiled& t, int line) {
    if (!limited_) return {};
    return CheckLimits(t, line);
  }
  errors::Status CheckLimits(const Compiled& t, int line);

  std::string& out_;
  const ExecOptions& options_;
  // Whether any limit is set, read once: the check runs for every node.
  bool limited_;
  std::size_t start_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  std::size_t steps_ = 0;
  // A deque, so that a value read in place from a variable stays where it is while a template
  // called meanwhile adds the slots of its own frame.
  std::deque<Slot> slots_;
  const Template* embedded_;
  const Value* top_ = nullptr;
};

}  // namespace tmpl::detail
