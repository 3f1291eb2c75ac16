/*
 * Turns template values into text in two main forms, the printed form and JSON for scripts.
 * AppendPrinted and AppendJson each switch on the kind and call themselves for the elements of
 * lists, maps and records, appending to the caller's string as they go. AppendPrint and
 * AppendPrintf build on the printed form, AppendJsValue on JSON. The printed form escapes no HTML,
 * so that has to happen after it.
 */
#include "tmpl/print.h"

#include <charconv>
#include <cstdio>

#include "tmpl/clock_observer.h"
#include "tmpl/escape.h"

namespace tmpl::detail {
namespace {

void AppendInt(std::string& out, std::int64_t i) {
  // The longest 64-bit result, -9223372036854775808, has 20 characters, so to_chars cannot run out
  // of room and ec needs no check. It writes no terminating NUL, hence the explicit length.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, i);
  out.append(buf, static_cast<std::size_t>(end - buf));
}

void AppendTime(std::string& out, const timeutil::ZonedTime& t) {
  timeutil::CivilFields f = t.Local();
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld",
                        static_cast<long long>(f.year), static_cast<long long>(f.month),
                        static_cast<long long>(f.day), static_cast<long long>(f.hour),
                        static_cast<long long>(f.minute), static_cast<long long>(f.second));
  out.append(buf, static_cast<std::size_t>(n));
}

// Safe HTML counts as text: it prints without a copy, joins its neighbours in print without a
// blank, and is accepted by %q.
bool IsText(const Value& v) { return v.kind() == Kind::kText || v.kind() == Kind::kSafeHtml; }

// A JSON string: the JavaScript string escaping produces only escapes JSON accepts.
void AppendJsonString(std::string& out, std::string_view s) {
  out += '"';
  AppendJsStringEscaped(out, s);
  out += '"';
}

void AppendJson(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::kNothing:
      out += "null";
      return;
    case Kind::kBool:
      out += v.AsBool() ? "true" : "false";
      return;
    case Kind::kInt:
      AppendInt(out, v.AsInt());
      return;
    case Kind::kText:
    case Kind::kSafeHtml:
      AppendJsonString(out, v.AsText());
      return;
    case Kind::kTime: {
      // The text below shows the time down to the second, so that is the precision noted.
      NoteClock(v, ClockUse::kSecond);
      std::string t;
      AppendTime(t, v.AsTime());
      AppendJsonString(out, t);
      return;
    }
    case Kind::kList: {
      out += '[';
      bool first = true;
      for (const Value& e : v.AsList()) {
        if (!first) out += ',';
        first = false;
        AppendJson(out, e);
      }
      out += ']';
      return;
    }
    case Kind::kMap: {
      out += '{';
      bool first = true;
      for (const auto& [key, value] : v.AsMap()) {
        if (!first) out += ',';
        first = false;
        // JSON allows only strings as object keys, so an integer key gets quotes: the key 1 with
        // the value true becomes {"1":true}.
        if (key.IsInt()) {
          out += '"';
          AppendInt(out, key.AsInt());
          out += '"';
        } else {
          AppendJsonString(out, key.AsText());
        }
        out += ':';
        AppendJson(out, value);
      }
      out += '}';
      return;
    }
    case Kind::kRecord: {
      out += '{';
      bool first = true;
      for (const auto& [name, value] : v.AsRecord().Fields()) {
        if (!first) out += ',';
        first = false;
        AppendJsonString(out, name);
        out += ':';
        AppendJson(out, value);
      }
      out += '}';
      return;
    }
  }
}

// Go-style quoting for %q.
void AppendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : s) {
    // Bytes are compared as unsigned: as signed chars, those from 0x80 up would be negative, fall
    // under 0x20 and be escaped, breaking up UTF-8 letters.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

}  // namespace

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::kNothing:
      return "nothing";
    case Kind::kBool:
      return "boolean";
    case Kind::kInt:
      return "integer";
    case Kind::kText:
      return "text";
    case Kind::kSafeHtml:
      return "safe HTML";
    case Kind::kTime:
      return "time";
    case Kind::kList:
      return "list";
    case Kind::kMap:
      return "map";
    case Kind::kRecord:
      return "record";
  }
  return "value";
}

// Elements are printed bare, so the form cannot be read back: a list of "a" and "b" and a list of
// the single text "a b" both give [a b]. The JSON form keeps them apart.
void AppendPrinted(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::kNothing:
      return;
    case Kind::kBool:
      out += v.AsBool() ? "true" : "false";
      return;
    case Kind::kInt:
      AppendInt(out, v.AsInt());
      return;
    case Kind::kText:
    case Kind::kSafeHtml:
      out += v.AsText();
      return;
    case Kind::kTime:
      NoteClock(v, ClockUse::kSecond);
      AppendTime(out, v.AsTime());
      return;
    case Kind::kList: {
      out += '[';
      bool first = true;
      for (const Value& e : v.AsList()) {
        if (!first) out += ' ';
        first = false;
        AppendPrinted(out, e);
      }
      out += ']';
      return;
    }
    case Kind::kMap: {
      out += "map[";
      bool first = true;
      for (const auto& [key, value] : v.AsMap()) {
        if (!first) out += ' ';
        first = false;
        AppendPrinted(out, key.AsValue());
        out += ':';
        AppendPrinted(out, value);
      }
      out += ']';
      return;
    }
    case Kind::kRecord: {
      out += '{';
      bool first = true;
      for (const auto& field : v.AsRecord().Fields()) {
        if (!first) out += ' ';
        first = false;
        AppendPrinted(out, field.second);
      }
      out += '}';
      return;
    }
  }
}

std::string_view PrintedView(const Value& v, std::string& scratch) {
  // A text is returned as a view of the value itself and leaves scratch untouched; other kinds
  // return a view of scratch. The result is good only while v lives and scratch is not changed.
  if (IsText(v)) return v.AsText();
  scratch.clear();
  AppendPrinted(scratch, v);
  return scratch;
}

void AppendPrint(std::string& out, Args args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // For the operands 1 2 "a" "b" 3 only the pair 1 and 2 has no text in it, so the result is "1
    // 2ab3".
    if (i > 0 && !IsText(args[i - 1]) && !IsText(args[i])) out += ' ';
    AppendPrinted(out, args[i]);
  }
}

// Copies the format and replaces each verb by the next argument. A failure can come after part of
// the result is in out, and that part stays, so the caller has to drop it.
errors::Status AppendPrintf(std::string& out, std::string_view format, Args args) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // Steps from the % to its verb; the loop's own increment then passes the verb. %% uses no
    // argument.
    if (++i == format.size()) return errors::Fail("printf: the format ends with a lone %");
    char verb = format[i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (verb != 's' && verb != 'd' && verb != 'v' && verb != 'q') {
      return errors::Fail(std::string("printf: unsupported verb %") + verb +
                          "; expected %s, %d, %v, %q or %%");
    }
    if (next == args.size()) {
      return errors::Fail(std::string("printf: no argument left for %") + verb);
    }
    const Value& arg = args[next++];
    switch (verb) {
      case 'd':
        if (arg.kind() != Kind::kInt) {
          return errors::Fail("printf: %d needs an integer, got " +
                              std::string(KindName(arg.kind())));
        }
        AppendInt(out, arg.AsInt());
        break;
      case 'q':
        if (!IsText(arg)) {
          return errors::Fail("printf: %q needs a text, got " + std::string(KindName(arg.kind())));
        }
        AppendQuoted(out, arg.AsText());
        break;
      default:
        AppendPrinted(out, arg);
        break;
    }
  }
  // next never passes args.size(), so the difference cannot wrap. With "%s" and two arguments,
  // next is 1 and the message counts 1 too many.
  if (next != args.size()) {
    return errors::Fail("printf: " + std::to_string(args.size() - next) +
                        " argument(s) more than the format uses");
  }
  return {};
}

void AppendJsValue(std::string& out, const Value& v) {
  switch (v.kind()) {
    case Kind::kNothing:
    case Kind::kBool:
    case Kind::kInt:
      // Without the blanks, -7 after a minus sign in the script would read as --7, a decrement;
      // with them x-{{.}} becomes x- -7.
      out += ' ';
      AppendJson(out, v);
      out += ' ';
      return;
    default:
      AppendJson(out, v);
      return;
  }
}

}  // namespace tmpl::detail
