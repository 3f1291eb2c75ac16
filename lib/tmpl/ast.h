#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "errors/errors.h"
#include "tmpl/function.h"
#include "tmpl/value.h"

// The parsed form of a template, which is also the form that runs. Parsing resolves every name it
// can once: functions become pointers to their entries, variables become slots of the template's
// frame, field chains are split into names. The escaper then makes a copy of the node tree per
// starting context with the escaping of every printed value filled in, and each template call
// pointing straight at the copy it runs.
namespace tmpl::detail {

struct FunctionEntry {
  std::string name;
  Function fn;
  FunctionOptions options;
};
// The registered functions by name; entries stay where they are, parsed templates point at them.
using FunctionTable = std::map<std::string, std::unique_ptr<FunctionEntry>, std::less<>>;

// Functions the executor implements itself: they need lazy arguments (and, or), return a part of
// an argument without copying it (index), or are known to the escaper (html, urlquery, js).
enum class Builtin : std::uint8_t {
  kNone,
  kAnd,
  kOr,
  kNot,
  kLen,
  kIndex,
  kEq,
  kNe,
  kLt,
  kLe,
  kGt,
  kGe,
  kPrint,
  kPrintf,
  kHtml,
  kUrlQuery,
  kJs,
};

struct Pipeline;
using PipelinePtr = std::shared_ptr<const Pipeline>;

struct Operand {
  enum class Type : std::uint8_t {
    kDot,       // "." or ".A.B" (fields on dot)
    kVariable,  // "$", "$x", "$x.A"
    kLiteral,   // strings, integers, true, false, nil
    kFunction,  // a function name; only as the first word of a command
    kSub,       // "(pipeline)" with an optional field chain
  };
  Type type = Type::kDot;
  std::vector<std::string> fields;  // the chain read after the base
  // Per field of the chain, where the record read last time had it: records of one kind keep
  // their fields in one order, so the next lookup usually hits at once. Read and written
  // atomically, since renderings run in parallel.
  mutable std::vector<std::uint8_t> field_hints;
  int slot = 0;                             // kVariable
  Value literal;                            // kLiteral
  Builtin builtin = Builtin::kNone;         // kFunction: a built-in ...
  const FunctionEntry* function = nullptr;  // ... or a registered function
  PipelinePtr sub;                          // kSub
  std::string text;                         // as written, for messages
};

struct Command {
  std::vector<Operand> args;  // args[0] is the function or the lone operand
};

struct Pipeline {
  int line = 0;
  std::vector<int> decl;  // slots declared (":=") or assigned ("=")
  bool assign = false;
  std::vector<Command> cmds;
  bool writes_markup = false;  // calls a function that writes markup itself
  std::string text;            // the action as written, for messages
};

// How a printed value is escaped, as a short chain of steps applied in order.
enum class Esc : std::uint8_t {
  kHtml,          // element text: HTML-escaped, safe HTML inserted as it is
  kRcdata,        // <title>, <textarea>: HTML-escaped, safe HTML too
  kAttr,          // quoted attribute value
  kAttrUnquoted,  // unquoted attribute value: also blanks, '=' and '`'
  kUrlFilter,     // at the start of a URL: only http, https and mailto pass
  kUrlNormalize,  // inside a URL: percent-encode what may not stand there
  kUrlQuery,      // in the query or fragment: percent-encode all but unreserved characters
  kSrcset,        // a srcset list: each URL filtered and normalized
  kJsValue,       // a JavaScript value: JSON-like
  kJsString,      // inside a JavaScript string literal
  kJsRegexp,      // inside a JavaScript regular expression literal
  kCssValue,      // a CSS token: anything else becomes ZgotmplZ
  kCssString,     // inside a CSS string or quoted url()
  kDrop,          // inside a comment: nothing is written
};

struct Escaping {
  std::array<Esc, 4> steps{};
  std::uint8_t count = 0;
  void Add(Esc e) { steps[count++] = e; }
};

struct Compiled;

struct Node;
using NodeList = std::vector<Node>;

struct TextNode {
  std::string text;
};
struct ActionNode {
  PipelinePtr pipe;
  Escaping escaping;  // unused when the pipeline declares or assigns
};
struct IfNode {
  bool with = false;  // {{with}}: dot becomes the value
  PipelinePtr pipe;
  NodeList then_list;
  NodeList else_list;
};
struct RangeNode {
  PipelinePtr pipe;
  NodeList body;
  NodeList else_list;
};
struct TemplateNode {
  std::string name;
  PipelinePtr pipe;                  // may be null: dot is nothing
  const Compiled* target = nullptr;  // filled by the escaper
};
struct BreakNode {};
struct ContinueNode {};

struct Node {
  int line = 0;
  std::variant<TextNode, ActionNode, IfNode, RangeNode, TemplateNode, BreakNode, ContinueNode> v;
};

// One named template as parsed.
struct Tree {
  std::string name;
  std::string file;         // the file it came from, for messages
  int line = 1;             // where its text starts in the file
  bool whole_file = false;  // the file's own template, not a {{define}} or {{block}} in it
  int slots = 1;            // variables of its frame; slot 0 is "$"
  NodeList body;
};

// One template ready to run from one starting context.
struct Compiled {
  std::string name;
  std::string file;
  int slots = 1;
  NodeList body;
  std::optional<errors::Error> error;  // the template could not be escaped; running it fails
};

}  // namespace tmpl::detail
