#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors/errors.h"
#include "tmpl/ast.h"

// Where in an HTML document a point of the template text stands. The escaper carries a context
// through the text of a template, from the start of the template to its end, and escapes each
// printed value for the context it lands in.
namespace tmpl::detail {

enum class State : std::uint8_t {
  kText,         // element text
  kTagOpen,      // just after "<"
  kEndTagOpen,   // just after "</"
  kTagName,      // inside a tag name
  kTag,          // inside a tag, between attributes
  kAttrName,     // inside an attribute name
  kAfterName,    // after an attribute name, before "=" or the next attribute
  kBeforeValue,  // after "=", before the value
  kHtmlComment,  // inside "<!--" ... "-->"
  kRcdata,       // content of <title> or <textarea>
  kAttr,         // an ordinary attribute value
  kUrl,          // a URL attribute value
  kSrcset,       // a srcset attribute value
  kJs,           // JavaScript, outside strings, comments and regular expressions
  kJsDqStr,      // inside "..."
  kJsSqStr,      // inside '...'
  kJsTmplLit,    // inside `...`
  kJsRegexp,     // inside /.../
  kJsBlockCmt,   // inside /* ... */
  kJsLineCmt,    // inside // ...
  kJsOpaque,     // after an interpolation of a template literal: not tracked any further
  kCss,          // CSS, outside strings, comments and url()
  kCssDqStr,     // inside "..."
  kCssSqStr,     // inside '...'
  kCssDqUrl,     // inside url("...")
  kCssSqUrl,     // inside url('...')
  kCssUrl,       // inside url(...)
  kCssBlockCmt,  // inside /* ... */
};

// How the attribute value being read is delimited.
enum class Delim : std::uint8_t { kNone, kDouble, kSingle, kUnquoted };

// Which part of a URL a point stands in.
enum class UrlPart : std::uint8_t { kNone, kPreQuery, kQueryOrFrag, kUnknown };

// Whether a "/" in JavaScript would start a regular expression or be a division.
enum class JsCtx : std::uint8_t { kRegexp, kDivOp, kUnknown };

// What kind of content the attribute being read holds.
enum class AttrType : std::uint8_t { kNone, kScript, kStyle, kUrl, kSrcset };

// The element whose content follows the tag being read, when that content is not plain HTML.
enum class Element : std::uint8_t { kNone, kScript, kStyle, kTextarea, kTitle };

// After an action inside a tag, an attribute name may have been cut short by it (the template
// text resumes the name) or the attribute may still take a value ("=" follows). Both make the
// attribute's kind unknowable, so the text that follows must start a new attribute or end the
// tag.
enum class Pending : std::uint8_t { kNone, kValueMayFollow, kNameMayContinue };

struct Context {
  State state = State::kText;
  Delim delim = Delim::kNone;
  UrlPart url = UrlPart::kNone;
  JsCtx js = JsCtx::kRegexp;
  AttrType attr = AttrType::kNone;
  Element element = Element::kNone;
  Pending pending = Pending::kNone;

  friend auto operator<=>(const Context&, const Context&) = default;
};

// Reads one run of template text that starts in context c; returns the context at its end and
// appends the text as it is to be written (HTML comments are dropped) to out.
errors::Result<Context> ScanText(Context c, std::string_view text, std::string& out);

// The context a point reached by two paths stands in (the ends of two branches), or an error when
// they cannot be reconciled.
errors::Result<Context> Join(Context a, Context b);

// The context at an action: an attribute name or its "=" the action cuts off becomes pending.
Context AtAction(Context c);

// How a value printed in context c is escaped, and the context after it.
errors::Result<Escaping> EscapingFor(Context& c);

// "element text", "a quoted URL attribute value", ... for messages.
std::string Describe(Context c);

}  // namespace tmpl::detail
