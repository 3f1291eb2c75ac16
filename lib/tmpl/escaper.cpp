/*
 * Builds, for a template name and the context it is entered in, a copy of the template whose
 * actions carry the escaping steps for the place they stand in. CompileEntries calls Derive for
 * each tree; Derive walks the body with EscapeList and EscapeNode, which pass a Flow from node to
 * node and come back to Derive at a template call. Text moves the context on through ScanText,
 * while values take their steps from EscapingFor. The copies are owned by variants, and memo_
 * remembers how each walk ended, so one Escaper must serve the whole run for results to be shared.
 */
#include "tmpl/escaper.h"

#include <string>
#include <utility>
#include <vector>

#include "errors/propagate.h"
#include "tmpl/html_context.h"

namespace tmpl::detail {
namespace {

using errors::Result;

// How deep templates may call one another while their escaping is decided.
constexpr int kMaxCallDepth = 200;

struct Flow {
  Context c;
  bool terminated = false;  // the list ends in {{break}} or {{continue}}
};

// Belongs to one {{range}}: its body gets a fresh LoopExits, while its {{else}} list gets that of
// the enclosing loop, or null if there is none.
struct LoopExits {
  std::vector<Context> breaks;
  std::vector<Context> continues;
};

std::unexpected<errors::Error> Fail(const Tree& t, int line, std::string_view message) {
  return errors::Fail(t.file + ":" + std::to_string(line) + ": template \"" + t.name +
                      "\": " + std::string(message));
}

// An explicit "html", "urlquery" or "js" at the end of a pipeline already does what the context
// needs; escaping its result again would show the escapes to the reader.
void DropRedundantEscaping(const Pipeline& p, Escaping& e) {
  // Only the last command counts, since its result is what gets written. There must be at least
  // one command, with at least one argument.
  const Operand& f = p.cmds.back().args[0];
  if (f.type != Operand::Type::kFunction || f.function != nullptr || e.count == 0) return;
  std::size_t skip = 0;
  switch (f.builtin) {
    case Builtin::kHtml:
      // Dropped only as the sole step. Where other steps stand beside it, as for a URL in an
      // attribute, the list stays whole.
      if (e.count == 1 &&
          (e.steps[0] == Esc::kHtml || e.steps[0] == Esc::kRcdata || e.steps[0] == Esc::kAttr)) {
        skip = 1;
      }
      break;
    case Builtin::kUrlQuery:
      // The filter can go too, because urlquery turns a colon into %3A and so leaves no scheme.
      // Later steps, such as kAttr, stay.
      while (skip < e.count &&
             (e.steps[skip] == Esc::kUrlFilter || e.steps[skip] == Esc::kUrlNormalize ||
              e.steps[skip] == Esc::kUrlQuery)) {
        ++skip;
      }
      break;
    case Builtin::kJs:
      // steps[0] exists because an empty list returned above. Outside quotes the first step is
      // another one and stays, since the value still needs its own quotes.
      if (e.steps[0] == Esc::kJsString) skip = 1;
      break;
    default:
      break;
  }
  Escaping kept;
  for (std::size_t i = skip; i < e.count; ++i) kept.Add(e.steps[i]);
  e = kept;
}

class Escaper {
 public:
  Escaper(const Trees& trees, Variants& variants) : trees_(trees), variants_(variants) {}

  // The copy of template `name` that starts in c, and the context it ends in.
  Result<std::pair<const Compiled*, Context>> Derive(const std::string& name, Context c,
                                                     int depth) {
    auto key = std::make_pair(name, c);
    if (auto it = memo_.find(key); it != memo_.end()) {
      Memo& m = it->second;
      if (m.error) return std::unexpected(*m.error);
      if (m.in_progress) {
        // A template that calls itself: assume it ends where it starts, checked when done.
        m.recursed = true;
        // The body may still be half filled here. The caller keeps only the pointer, which stays
        // valid because variants_ owns the object through a unique_ptr.
        return std::make_pair(m.compiled, c);
      }
      return std::make_pair(m.compiled, m.end);
    }
    auto tree = trees_.find(name);
    if (tree == trees_.end()) {
      return errors::Fail("no such template \"" + name + "\"");
    }
    // An entry starts at 0 and each call adds 1, so depth 200 still passes and 201 fails.
    // Recursion into the same context ends at the memo before it gets here.
    if (depth > kMaxCallDepth) {
      return Fail(tree->second, tree->second.line, "templates call one another too deeply");
    }
    const Tree& t = tree->second;
    auto compiled = std::make_unique<Compiled>();
    compiled->name = t.name;
    compiled->file = t.file;
    compiled->slots = t.slots;
    Compiled* raw = compiled.get();
    variants_[key] = std::move(compiled);
    // Must be stored before the body is walked: a self-call finds this in-progress entry instead
    // of starting the same walk again.
    memo_[key] = Memo{raw, c, true, false, std::nullopt};

    // The loop is null, so a {{break}} here cannot leave a {{range}} of the caller.
    auto flow = EscapeList(t, t.body, c, raw->body, nullptr, depth);
    Memo& m = memo_[key];
    m.in_progress = false;
    // Whatever followed the self-call was escaped as if that call had ended in c. If the template
    // ends elsewhere, those steps rest on a wrong assumption and the copy is refused.
    if (flow && m.recursed && flow->c != c) {
      flow = Fail(t, t.line,
                  "it calls itself and ends in " + Describe(flow->c) + ", not in " + Describe(c) +
                      " where it starts");
    }
    if (!flow) {
      m.error = flow.error();
      raw->error = flow.error();
      return std::unexpected(flow.error());
    }
    m.end = flow->c;
    return std::make_pair(raw, flow->c);
  }

 private:
  struct Memo {
    Compiled* compiled;
    Context end;
    bool in_progress;
    bool recursed;
    std::optional<errors::Error> error;
  };

  static Result<Flow> JoinFlows(const Flow& a, const Flow& b) {
    // A side that jumped away does not reach the text after the branch, so only the other side
    // counts. If both jumped, the result is terminated as well.
    if (a.terminated) return b;
    if (b.terminated) return a;
    ASSIGN_OR_RETURN(auto c, Join(a.c, b.c));
    return Flow{c};
  }

  // The context a loop body must start in: where it starts the first time, where it ends and
  // where each {{continue}} leaves it, since each of these starts the next round.
  static Result<Context> LoopStart(Context start, const Flow& end, const LoopExits& exits) {
    Context j = start;
    std::vector<Context> ends = exits.continues;
    // A terminated body does not run on into the next round by its end; its {{continue}} contexts
    // are already in the list, and a {{break}} starts no round.
    if (!end.terminated) ends.push_back(end.c);
    for (Context e : ends) {
      ASSIGN_OR_RETURN(j, Join(j, e));
    }
    return j;
  }

  Result<Flow> CheckMarkup(const Tree& t, int line, const Pipeline& p, Context c) {
    if (p.writes_markup && c.state != State::kText) {
      return Fail(t, line,
                  "{{" + p.text +
                      "}} writes markup, which can stand only in element text, not in " +
                      Describe(c));
    }
    return Flow{c};
  }

  // Appends to out without clearing it. An empty list ends in c, which is how an absent {{else}}
  // takes part in a join.
  Result<Flow> EscapeList(const Tree& t, const NodeList& in, Context c, NodeList& out,
                          LoopExits* loop, int depth) {
    Flow flow{c};
    for (const Node& node : in) {
      ASSIGN_OR_RETURN(flow, EscapeNode(t, node, flow, out, loop, depth));
    }
    return flow;
  }

  Result<Flow> EscapeNode(const Tree& t, const Node& node, Flow flow, NodeList& out,
                          LoopExits* loop, int depth) {
    int line = node.line;
    if (const auto* text = std::get_if<TextNode>(&node.v)) {
      std::string written;
      auto c = ScanText(flow.c, text->text, written);
      if (!c) return Fail(t, line, c.error().Text());
      // Text that lay wholly inside a dropped HTML comment leaves nothing to write, so it gets no
      // node.
      if (!written.empty()) {
        if (!out.empty() && std::holds_alternative<TextNode>(out.back().v)) {
          std::get<TextNode>(out.back().v).text += written;
        } else {
          out.push_back(Node{line, TextNode{std::move(written)}});
        }
      }
      flow.c = *c;
      return flow;
    }
    Context c = AtAction(flow.c);
    if (const auto* action = std::get_if<ActionNode>(&node.v)) {
      RETURN_IF_ERROR(CheckMarkup(t, line, *action->pipe, c));
      ActionNode copy{action->pipe, {}};
      // With a declaration EscapingFor is not asked, so such an action may also stand where a
      // value would be an error.
      if (action->pipe->decl.empty()) {
        auto e = EscapingFor(c);
        if (!e) {
          return Fail(t, line, "{{" + action->pipe->text + "}}: " + e.error().Text());
        }
        copy.escaping = *e;
        DropRedundantEscaping(*action->pipe, copy.escaping);
      }
      out.push_back(Node{line, std::move(copy)});
      // The context follows from the text before the action, not from the value: after an empty
      // value in an href, the next one is still filtered as the start of the URL.
      flow.c = c;
      return flow;
    }
    if (const auto* branch = std::get_if<IfNode>(&node.v)) {
      RETURN_IF_ERROR(CheckMarkup(t, line, *branch->pipe, c));
      IfNode copy{branch->with, branch->pipe, {}, {}};
      ASSIGN_OR_RETURN(auto a, EscapeList(t, branch->then_list, c, copy.then_list, loop, depth));
      ASSIGN_OR_RETURN(auto b, EscapeList(t, branch->else_list, c, copy.else_list, loop, depth));
      auto joined = JoinFlows(a, b);
      if (!joined) {
        return Fail(
            t, line,
            std::string(branch->with ? "{{with}}" : "{{if}}") + " " + joined.error().Text());
      }
      out.push_back(Node{line, std::move(copy)});
      return joined;
    }
    if (const auto* range = std::get_if<RangeNode>(&node.v)) {
      RETURN_IF_ERROR(CheckMarkup(t, line, *range->pipe, c));
      RangeNode copy{range->pipe, {}, {}};
      LoopExits exits;
      ASSIGN_OR_RETURN(auto body, EscapeList(t, range->body, c, copy.body, &exits, depth));
      auto start = LoopStart(c, body, exits);
      if (start && *start != c) {
        // The next round starts elsewhere than the first: escape the body again from there.
        copy.body.clear();
        exits = {};
        ASSIGN_OR_RETURN(body, EscapeList(t, range->body, *start, copy.body, &exits, depth));
        auto again = LoopStart(*start, body, exits);
        if (again && *again != *start) {
          again = errors::Fail("branches end in different contexts: " + Describe(*again) + " and " +
                               Describe(*start));
        }
        start = again;
      }
      if (!start) {
        return Fail(
            t, line,
            "{{range}} body does not end in the context it starts in: " + start.error().Text());
      }
      // The start context already covers the end of a round and each {{continue}}, so only the
      // breaks are left to join.
      Flow end{*start};
      for (Context b : exits.breaks) {
        auto joined = Join(end.c, b);
        if (!joined) return Fail(t, line, "{{break}} " + joined.error().Text());
        end.c = *joined;
      }
      ASSIGN_OR_RETURN(auto other, EscapeList(t, range->else_list, c, copy.else_list, loop, depth));
      auto joined = JoinFlows(end, other);
      if (!joined) return Fail(t, line, "{{range}} and its {{else}} " + joined.error().Text());
      out.push_back(Node{line, std::move(copy)});
      return joined;
    }
    if (const auto* call = std::get_if<TemplateNode>(&node.v)) {
      if (call->pipe) {
        RETURN_IF_ERROR(CheckMarkup(t, line, *call->pipe, c));
      }
      auto target = Derive(call->name, c, depth + 1);
      if (!target) {
        // The error for an unknown name has no position, so the calling line is added. Other
        // errors already name the file and line inside the called template.
        if (trees_.find(call->name) == trees_.end()) return Fail(t, line, target.error().Text());
        return std::unexpected(target.error());
      }
      out.push_back(Node{line, TemplateNode{call->name, call->pipe, target->first}});
      flow.c = AtAction(target->second);
      return flow;
    }
    // {{break}} and {{continue}}: the loop goes on from here, not the text after them.
    if (loop == nullptr) return Fail(t, line, "{{break}} or {{continue}} outside {{range}}");
    if (std::holds_alternative<BreakNode>(node.v)) {
      loop->breaks.push_back(c);
    } else {
      loop->continues.push_back(c);
    }
    out.push_back(node);
    flow.c = c;
    flow.terminated = true;
    return flow;
  }

  const Trees& trees_;
  Variants& variants_;
  std::map<std::pair<std::string, Context>, Memo, std::less<>> memo_;
};

}  // namespace

void CompileEntries(const Trees& trees, Variants& variants,
                    std::map<std::string, Entry, std::less<>>& entries) {
  Escaper escaper(trees, variants);
  for (const auto& [name, tree] : trees) {
    Entry entry;
    entry.name = name;
    auto compiled = escaper.Derive(name, Context{}, 0);
    if (!compiled) {
      entry.error = compiled.error();
    } else if (compiled->second.state != State::kText) {
      // Only the entry gets the error. The copy in variants stays usable for templates that call
      // this one and close what it opened.
      entry.error = errors::Error(tree.file + ": template \"" + name + "\" ends in " +
                                  Describe(compiled->second) + ", not in element text");
      entry.reported = tree.whole_file;
    } else {
      entry.compiled = compiled->first;
    }
    entries.insert_or_assign(name, std::move(entry));
  }
}

}  // namespace tmpl::detail
