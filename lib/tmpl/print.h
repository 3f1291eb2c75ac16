#pragma once

#include <string>
#include <string_view>

#include "errors/errors.h"
#include "tmpl/function.h"
#include "tmpl/value.h"

// The text forms of values: what {{.}} prints before escaping, what "print" and "printf" make,
// and the JavaScript form of a value in a script.
namespace tmpl::detail {

// "nothing", "an integer", ... for messages.
std::string_view KindName(Kind kind);

// The printed form: text as it is, integers in decimal, true/false, nothing as the empty text,
// times as YYYY-MM-DD HH:MM:SS, lists as [a b], maps as map[k:v], records as {a b}.
void AppendPrinted(std::string& out, const Value& v);

// The printed form without copying when the value is a text; otherwise formatted into scratch.
std::string_view PrintedView(const Value& v, std::string& scratch);

// "print a b ...": the printed forms, with a blank between two operands when neither is a text.
void AppendPrint(std::string& out, Args args);

// "printf format a b ...": %s %d %v %q and %%.
errors::Status AppendPrintf(std::string& out, std::string_view format, Args args);

// The value as a JavaScript value: texts as quoted strings, numbers and booleans as they are
// (with a blank on each side, so that a value never runs into the code around it), nothing as
// null, lists, maps and records as JSON.
void AppendJsValue(std::string& out, const Value& v);

}  // namespace tmpl::detail
