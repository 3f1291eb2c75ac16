/*
 * Builds template trees by recursive descent over the token vector that Lex returns in the
 * constructor. ParseFile constructs a Parser and calls Run once; Run parses the file's own body
 * through ParseList, which recurses through ParseControl, ParseDefine and ParseBlock for nested
 * actions and calls ParsePipeline for values. Each {{define}} or {{block}} body becomes a tree of
 * its own, with a fresh entry on scopes_ for its variables, and is added to trees_. Names are
 * resolved while parsing: variables to slot numbers, functions to table entries or builtins.
 */
#include "tmpl/parser.h"

#include <string>
#include <utility>

#include "tmpl/lexer.h"

namespace tmpl::detail {
namespace {

// Deeper nesting than this is refused, so that hostile template text cannot exhaust the stack of
// the parser, the escaper or the executor.
constexpr int kMaxNesting = 100;

// Searched only after the caller's function table, so a registered function with one of these
// names takes precedence over the builtin.
constexpr std::pair<std::string_view, Builtin> kBuiltins[] = {
    {"and", Builtin::kAnd},       {"or", Builtin::kOr},       {"not", Builtin::kNot},
    {"len", Builtin::kLen},       {"index", Builtin::kIndex}, {"eq", Builtin::kEq},
    {"ne", Builtin::kNe},         {"lt", Builtin::kLt},       {"le", Builtin::kLe},
    {"gt", Builtin::kGt},         {"ge", Builtin::kGe},       {"print", Builtin::kPrint},
    {"printf", Builtin::kPrintf}, {"html", Builtin::kHtml},   {"urlquery", Builtin::kUrlQuery},
    {"js", Builtin::kJs},
};

// The parser reports its first error by throwing this; ParseFile turns it into an error value.
struct ParseError {
  int line;
  std::string message;
};

// What closed a list of nodes. For kElseIf the words "else if" are consumed but the condition is
// not, so ParseControl can read it as a new {{if}}.
enum class End { kEof, kEnd, kElse, kElseIf };

// Which variables a pipeline may set at its start: kDeclare allows "$x :=", kAction also "$x =",
// kRange also "$i, $e :=", and kNone nothing.
enum class Decl { kNone, kDeclare, kAction, kRange };

// Good for one Run, which moves trees_ out. The source, names and function table are held by view
// or reference and must outlive the Parser; the functions must also outlive the trees, whose
// operands store plain pointers to them.
class Parser {
 public:
  Parser(std::string_view name, std::string_view file, std::string_view text,
         const FunctionTable& functions)
      : name_(name), file_(file), src_(text), functions_(functions), toks_(Lex(text)) {}

  std::vector<Tree> Run() {
    Tree main;
    main.name = std::string(name_);
    main.file = std::string(file_);
    main.whole_file = true;
    BeginTree();
    End end;
    main.body = ParseList(&end, true, "", 0);
    main.slots = EndTree();
    // The file's own tree goes first; the {{define}} and {{block}} bodies follow in the order they
    // closed, so an inner block precedes the block around it.
    trees_.insert(trees_.begin(), std::move(main));
    return std::move(trees_);
  }

 private:
  // The variables of one tree. vars is a stack with the innermost name last. next_slot only grows,
  // so a slot is not reused once its variable goes out of scope; it starts at 1 because slot 0 is
  // "$".
  struct TreeScope {
    std::vector<std::pair<std::string, int>> vars;
    int next_slot = 1;
    // Number of {{range}} bodies open in this tree. A {{block}} inside a range starts again at 0,
    // so a {{break}} in it cannot refer to the outer range.
    int range_depth = 0;
  };

  [[noreturn]] void Fail(int line, std::string message) {
    throw ParseError{line, std::move(message)};
  }

  const Token& Peek() const { return toks_[pos_]; }
  // An error token throws only when the parser reaches it, so a syntax error earlier in the text
  // is reported first. kEof is not stepped over, which keeps pos_ inside toks_. The reference
  // stays valid, since toks_ does not change after construction.
  const Token& Next() {
    const Token& t = toks_[pos_];
    if (t.type == Tok::kError) Fail(t.line, t.value);
    if (t.type != Tok::kEof) ++pos_;
    return t;
  }
  const Token& Expect(Tok type, std::string_view what, std::string_view context) {
    const Token& t = Next();
    if (t.type != type) {
      Fail(t.line,
           "unexpected " + Describe(t) + Where(context) + "; expected " + std::string(what));
    }
    return t;
  }
  static std::string Where(std::string_view context) {
    return context.empty() ? std::string() : " in " + std::string(context);
  }

  void BeginTree() {
    scopes_.emplace_back();
    scopes_.back().vars.emplace_back("$", 0);
  }
  int EndTree() {
    int slots = scopes_.back().next_slot;
    scopes_.pop_back();
    return slots;
  }
  TreeScope& Scope() { return scopes_.back(); }

  int Declare(const std::string& name) {
    int slot = Scope().next_slot++;
    Scope().vars.emplace_back(name, slot);
    return slot;
  }
  // Searches from the innermost declaration outwards, so a redeclared name hides the earlier one.
  // Names of an enclosing tree are not seen.
  int Lookup(const Token& t) {
    const auto& vars = Scope().vars;
    for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
      if (it->first == t.value) return it->second;
    }
    Fail(t.line, "undefined variable \"" + t.value + "\"");
  }

  // Control actions, template bodies and parentheses share one count: 100 levels pass and the
  // 101st fails.
  void Nest(int line) {
    if (++depth_ > kMaxNesting) Fail(line, "actions nested too deeply");
  }
  void Unnest() { --depth_; }

  static void Append(NodeList& list, Node node) {
    if (!list.empty() && std::holds_alternative<TextNode>(list.back().v) &&
        std::holds_alternative<TextNode>(node.v)) {
      std::get<TextNode>(list.back().v).text += std::get<TextNode>(node.v).text;
      return;
    }
    list.push_back(std::move(node));
  }

  // Parses nodes up to the {{end}} or {{else}} that closes the enclosing action (or the end of
  // the file at the top). Variables declared in the list end with it.
  NodeList ParseList(End* end, bool top, std::string_view context, int opened_line) {
    NodeList list;
    std::size_t scope_mark = Scope().vars.size();
    while (true) {
      const Token& t = Next();
      if (t.type == Tok::kText) {
        Append(list, Node{t.line, TextNode{t.value}});
        continue;
      }
      if (t.type == Tok::kEof) {
        if (!top) {
          Fail(t.line, "unexpected end of file in " + std::string(context) + " started at line " +
                           std::to_string(opened_line) + "; expected {{end}}");
        }
        *end = End::kEof;
        break;
      }
      // t is "{{".
      const Token& word = Peek();
      int line = word.line;
      if (word.type == Tok::kEnd || word.type == Tok::kElse) {
        Next();
        if (top) Fail(line, "unexpected {{" + std::string(word.text) + "}} outside any action");
        if (word.type == Tok::kElse && Peek().type == Tok::kIf) {
          Next();
          *end = End::kElseIf;
          break;
        }
        Expect(Tok::kRight, "end of action \"}}\"", word.text);
        *end = word.type == Tok::kEnd ? End::kEnd : End::kElse;
        break;
      }
      switch (word.type) {
        case Tok::kIf:
        case Tok::kWith:
        case Tok::kRange:
          Next();
          Append(list, ParseControl(word.type, line));
          break;
        case Tok::kTemplate:
          Next();
          Append(list, ParseTemplateCall(line));
          break;
        case Tok::kBlock:
          Next();
          Append(list, ParseBlock(line));
          break;
        case Tok::kDefine:
          Next();
          if (!top || scopes_.size() != 1) {
            Fail(line, "unexpected {{define}} inside " + std::string(context) +
                           "; definitions stand at the top level of a file");
          }
          ParseDefine(line);
          break;
        case Tok::kBreak:
        case Tok::kContinue: {
          Next();
          if (Scope().range_depth == 0) {
            Fail(line, "{{" + std::string(word.text) + "}} outside {{range}}");
          }
          Expect(Tok::kRight, "end of action \"}}\"", word.text);
          Node node{line, BreakNode{}};
          if (word.type == Tok::kContinue) node.v = ContinueNode{};
          Append(list, std::move(node));
          break;
        }
        default:
          Append(list,
                 Node{line, ActionNode{ParsePipeline(Decl::kAction, Tok::kRight, "action"), {}}});
          break;
      }
    }
    Scope().vars.resize(scope_mark);
    return list;
  }

  // Starts after the action's keyword, at its pipeline, and returns with the closing {{end}}
  // consumed.
  Node ParseControl(Tok kind, int line) {
    Nest(line);
    std::string context = kind == Tok::kIf     ? "{{if}}"
                          : kind == Tok::kWith ? "{{with}}"
                                               : "{{range}}";
    // Taken before the pipeline is parsed, so that a variable declared there is visible in the
    // body and the else part and dropped after both.
    std::size_t scope_mark = Scope().vars.size();
    PipelinePtr pipe =
        ParsePipeline(kind == Tok::kRange ? Decl::kRange : Decl::kDeclare, Tok::kRight, context);
    // Raised after the pipeline and lowered before the else part, so only the body counts as
    // inside this range for {{break}} and {{continue}}.
    if (kind == Tok::kRange) ++Scope().range_depth;
    End end;
    NodeList body = ParseList(&end, false, context, line);
    if (kind == Tok::kRange) --Scope().range_depth;
    NodeList else_list;
    if (end == End::kElseIf) {
      if (kind != Tok::kIf) Fail(line, "{{else if}} continues only an {{if}}, not " + context);
      // The nested {{if}} becomes the only node of the else list and consumes the one {{end}} that
      // closes the whole chain. Each link adds a nesting level: a top-level {{if}} with 99 {{else
      // if}} passes, one more fails.
      else_list.push_back(ParseControl(Tok::kIf, Peek().line));
    } else if (end == End::kElse) {
      End else_end;
      else_list = ParseList(&else_end, false, context, line);
      if (else_end != End::kEnd) {
        Fail(Peek().line,
             "unexpected {{else}} after {{else}} in " + context + "; expected {{end}}");
      }
    }
    Scope().vars.resize(scope_mark);
    Unnest();
    if (kind == Tok::kRange) {
      return Node{line, RangeNode{std::move(pipe), std::move(body), std::move(else_list)}};
    }
    return Node{line,
                IfNode{kind == Tok::kWith, std::move(pipe), std::move(body), std::move(else_list)}};
  }

  std::string ParseTemplateName(std::string_view context) {
    return Expect(Tok::kString, "the template's name in quotes", context).value;
  }

  Node ParseTemplateCall(int line) {
    std::string name = ParseTemplateName("{{template}}");
    PipelinePtr pipe;
    if (Peek().type == Tok::kRight) {
      Next();
    } else {
      pipe = ParsePipeline(Decl::kNone, Tok::kRight, "{{template}}");
    }
    return Node{line, TemplateNode{std::move(name), std::move(pipe), nullptr}};
  }

  // The body of a {{define}} or {{block}}: a template of its own, with its own variables.
  void ParseBody(std::string name, int line, std::string_view context) {
    Nest(line);
    Tree tree;
    tree.name = std::move(name);
    tree.file = std::string(file_);
    tree.line = line;
    BeginTree();
    End end;
    tree.body = ParseList(&end, false, context, line);
    if (end != End::kEnd) {
      Fail(Peek().line, "unexpected {{else}} in " + std::string(context) + "; expected {{end}}");
    }
    tree.slots = EndTree();
    Unnest();
    trees_.push_back(std::move(tree));
  }

  void ParseDefine(int line) {
    std::string name = ParseTemplateName("{{define}}");
    Expect(Tok::kRight, "end of action \"}}\"", "{{define}}");
    ParseBody(std::move(name), line, "{{define}}");
  }

  Node ParseBlock(int line) {
    std::string name = ParseTemplateName("{{block}}");
    PipelinePtr pipe;
    if (Peek().type == Tok::kRight) {
      Next();
    } else {
      pipe = ParsePipeline(Decl::kNone, Tok::kRight, "{{block}}");
    }
    // The argument is parsed before this, in the enclosing scope, so it may use variables that the
    // body cannot see. The name is copied because the returned call needs it too.
    ParseBody(name, line, "{{block}}");
    return Node{line, TemplateNode{std::move(name), std::move(pipe), nullptr}};
  }

  // Variables declared at the start of a pipeline: "$x :=", "$x =" or, in a range, "$i, $e :=".
  void ParseDecl(Decl decl, Pipeline& pipe, std::vector<std::string>& declared) {
    // Returns without consuming a token when no declaration follows, so the variable is then read
    // as an ordinary operand.
    if (decl == Decl::kNone || Peek().type != Tok::kVariable || !Peek().chain.empty()) return;
    // This token exists, because the vector ends with kEof or kError and so a variable is not its
    // last entry.
    const Token& after = toks_[pos_ + 1];
    bool two = decl == Decl::kRange && after.type == Tok::kComma;
    // Outside plain actions "=" is not taken, so "{{if $x = 1}}" fails later, when ParseOperand
    // meets the "=".
    if (!two && after.type != Tok::kDeclare &&
        !(decl == Decl::kAction && after.type == Tok::kAssign)) {
      return;
    }
    const Token& first = Next();
    if (two) {
      Next();
      const Token& second = Expect(Tok::kVariable, "a second variable", "{{range}}");
      if (!second.chain.empty()) Fail(second.line, "unexpected field chain on a declared variable");
      Expect(Tok::kDeclare, "\":=\"", "{{range}}");
      declared = {first.value, second.value};
      return;
    }
    if (Next().type == Tok::kAssign) {
      pipe.assign = true;
      pipe.decl.push_back(Lookup(first));
      return;
    }
    declared = {first.value};
  }

  PipelinePtr ParsePipeline(Decl decl, Tok terminator, std::string_view context) {
    auto pipe = std::make_shared<Pipeline>();
    pipe->line = Peek().line;
    // Token texts point into one source buffer, so the distance between two of them gives the
    // pipeline as written, up to its terminator: "(.A | html)" gives ".A | html".
    const char* start = Peek().text.data();
    // Names wait here until the commands are parsed. With only $x declared, in slot 1, {{$x :=
    // $x}} resolves its operand to slot 1 and then declares slot 2.
    std::vector<std::string> declared;
    ParseDecl(decl, *pipe, declared);
    while (true) {
      pipe->cmds.push_back(ParseCommand(*pipe, terminator, context));
      const Token& t = Next();
      if (t.type == terminator) {
        pipe->text = std::string(start, static_cast<std::size_t>(t.text.data() - start));
        break;
      }
      if (t.type != Tok::kPipe) {
        Fail(t.line, "unexpected " + Describe(t) + Where(context) + "; expected " +
                         (terminator == Tok::kRight ? "end of action \"}}\"" : "\")\""));
      }
    }
    for (std::size_t i = 1; i < pipe->cmds.size(); ++i) {
      // ParseCommand refuses an empty command, so args[0] exists. The first command is exempt from
      // the check: ".A | html" passes, "html | .A" does not.
      const Operand& first = pipe->cmds[i].args[0];
      if (first.type != Operand::Type::kFunction) {
        Fail(pipe->line, "cannot pipe into " + first.text + ", which is not a function");
      }
    }
    // A declared variable becomes visible after its own action.
    for (const std::string& name : declared) pipe->decl.push_back(Declare(name));
    return pipe;
  }

  Command ParseCommand(Pipeline& pipe, Tok terminator, std::string_view context) {
    Command cmd;
    while (true) {
      Tok t = Peek().type;
      if (t == Tok::kPipe || t == terminator) break;
      // Stops at a closing token of the wrong kind too, so that ParsePipeline reports it: "{{(1}}"
      // fails with ")" expected.
      if (t == Tok::kRight || t == Tok::kRParen || t == Tok::kEof) break;
      cmd.args.push_back(ParseOperand(pipe, context));
    }
    if (cmd.args.empty()) {
      const Token& t = Peek();
      if (t.type == Tok::kError) Next();
      Fail(t.line, "missing value" + Where(context) + "; expected a value or a function, found " +
                       Describe(t));
    }
    if (cmd.args[0].type != Operand::Type::kFunction && cmd.args.size() > 1) {
      Fail(pipe.line, "cannot give arguments to " + cmd.args[0].text + ", which is not a function");
    }
    return cmd;
  }

  Operand ParseOperand(Pipeline& pipe, std::string_view context) {
    const Token& t = Next();
    Operand op;
    op.text = std::string(t.text);
    switch (t.type) {
      case Tok::kDot:
        op.type = Operand::Type::kDot;
        break;
      case Tok::kField:
        op.type = Operand::Type::kDot;
        op.fields = t.chain;
        break;
      case Tok::kVariable:
        op.type = Operand::Type::kVariable;
        op.slot = Lookup(t);
        op.fields = t.chain;
        break;
      case Tok::kString:
        op.type = Operand::Type::kLiteral;
        op.literal = Value(t.value);
        break;
      case Tok::kNumber:
        op.type = Operand::Type::kLiteral;
        op.literal = Value(t.number);
        break;
      case Tok::kTrue:
      case Tok::kFalse:
        op.type = Operand::Type::kLiteral;
        op.literal = Value(t.type == Tok::kTrue);
        break;
      case Tok::kNil:
        op.type = Operand::Type::kLiteral;
        break;
      case Tok::kIdent:
        op.type = Operand::Type::kFunction;
        ResolveFunction(t, op, pipe);
        break;
      case Tok::kLParen: {
        Nest(t.line);
        const char* start = t.text.data();
        op.type = Operand::Type::kSub;
        op.sub = ParsePipeline(Decl::kNone, Tok::kRParen, "parenthesized pipeline");
        // Passes the mark outwards, so a function that writes markup inside parentheses also marks
        // the pipelines around them.
        if (op.sub->writes_markup) pipe.writes_markup = true;
        Unnest();
        if (Peek().type == Tok::kField && !Peek().space_before) op.fields = Next().chain;
        op.field_hints.assign(op.fields.size(), 0);
        // The token before pos_ is the last one consumed, ")" or the field chain, so text covers
        // "(index .A 0).Name" whole.
        op.text = std::string(start, static_cast<std::size_t>(toks_[pos_ - 1].text.data() +
                                                              toks_[pos_ - 1].text.size() - start));
        return op;
      }
      default:
        Fail(t.line, "unexpected " + Describe(t) + Where(context) +
                         "; expected a value, a variable, a field or a function");
    }
    // Dot and variable tokens already carry their chain, so a field touching the operand here
    // follows something that takes none, such as a string.
    if (Peek().type == Tok::kField && !Peek().space_before) {
      Fail(Peek().line, "unexpected field " + std::string(Peek().text) + " after " + op.text +
                            "; only dot, variables and parenthesized values have fields");
    }
    op.field_hints.assign(op.fields.size(), 0);
    return op;
  }

  void ResolveFunction(const Token& t, Operand& op, Pipeline& pipe) {
    std::string_view name = t.text;
    if (auto it = functions_.find(name); it != functions_.end()) {
      op.function = it->second.get();
      if (op.function->options.writes_markup) pipe.writes_markup = true;
      return;
    }
    for (const auto& [builtin_name, builtin] : kBuiltins) {
      if (builtin_name == name) {
        op.builtin = builtin;
        return;
      }
    }
    Fail(t.line, "function \"" + std::string(name) + "\" not defined");
  }

  std::string_view name_;
  std::string_view file_;
  std::string_view src_;
  const FunctionTable& functions_;
  std::vector<Token> toks_;
  std::size_t pos_ = 0;
  // One entry per tree being parsed: the file's own at the bottom, the innermost {{define}} or
  // {{block}} on top.
  std::vector<TreeScope> scopes_;
  std::vector<Tree> trees_;
  int depth_ = 0;
};

}  // namespace

errors::Result<std::vector<Tree>> ParseFile(std::string_view name, std::string_view file,
                                            std::string_view text, const FunctionTable& functions) {
  try {
    return Parser(name, file, text, functions).Run();
  } catch (const ParseError& e) {
    // Gives messages such as "page.html:12: undefined variable "$x"". Only ParseError is caught;
    // other exceptions, such as std::bad_alloc, pass through to the caller.
    return errors::Fail(std::string(file) + ":" + std::to_string(e.line) + ": " + e.message);
  }
}

}  // namespace tmpl::detail
