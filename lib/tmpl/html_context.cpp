/*
 * Works out where in an HTML page each stretch of template text leaves off, so that a value
 * printed there gets the escapers that suit the place. ScanText takes the Context before a text
 * and returns the one after it, copying the text to out without its HTML comments. It walks the
 * markup itself and hands script, style and URL content to scanners for those languages. AtAction
 * adjusts a Context at an action and must run before the next text, because ScanText refuses text
 * that arrives in the middle of a name. EscapingFor picks the escapers for a value and moves the
 * Context past it, and Join merges the Contexts in which branches end. Everything carried from one
 * text to the next is in Context; text that cannot be read with certainty is an error.
 */
#include "tmpl/html_context.h"

#include <algorithm>
#include <array>
#include <utility>

#include "errors/propagate.h"
#include "unicode/utf8.h"

namespace tmpl::detail {
namespace {

using errors::Fail;
using errors::Result;

// Also used as the blank test for JavaScript and CSS text, so a change here affects all three
// languages.
bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Changes ASCII letters only and ignores the locale, so bytes of UTF-8 characters pass through
// untouched.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}
// Only s is lowered, so prefix must be given in lower case or it cannot match.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(s[i]) != prefix[i]) return false;
  }
  return true;
}
// Bytes from 0x80 up count as word characters, which keeps an identifier with non-ASCII letters in
// one piece. The cast matters: where char is signed, such bytes are negative and the comparison
// would fail.
bool IsJsWordChar(char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsCssIdentChar(char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Singles out the elements whose content is not read as markup. For these the scanner looks only
// for the matching end tag; with kNone the content is ordinary text and tags.
Element ElementOf(std::string_view tag) {
  std::string name = ToLower(tag);
  if (name == "script") return Element::kScript;
  if (name == "style") return Element::kStyle;
  if (name == "textarea") return Element::kTextarea;
  if (name == "title") return Element::kTitle;
  return Element::kNone;
}

// Classes an attribute by the language of its value, regardless of case. The order of the steps
// matters: a namespace prefix is removed first, then "data-", and only the remainder is compared.
// So "xlink:href" becomes "href" and is a URL, and "data-onclick" becomes "onclick" and is a
// script.
AttrType AttrTypeOf(std::string_view attr) {
  std::string name = ToLower(attr);
  if (std::size_t colon = name.find(':'); colon != std::string::npos) {
    // A namespace declaration such as "xmlns:svg" holds an address whatever follows the colon, so
    // it must be caught before the prefix is cut off.
    if (name.substr(0, colon) == "xmlns") return AttrType::kUrl;
    name = name.substr(colon + 1);
  }
  if (name == "xmlns") return AttrType::kUrl;
  // data-href is read by scripts as the address it looks like.
  if (name.starts_with("data-")) name = name.substr(5);
  if (name.starts_with("on")) return AttrType::kScript;
  if (name == "style") return AttrType::kStyle;
  // Must come before the substring test below, since "srcset" contains "src" and would be classed
  // as a single URL.
  if (name == "srcset") return AttrType::kSrcset;
  static constexpr std::string_view kUrlAttrs[] = {
      "action",     "archive", "background", "cite",     "classid",  "codebase", "data",
      "formaction", "href",    "icon",       "longdesc", "manifest", "poster",   "profile",
      "src",        "usemap",  "ping",       "dynsrc",   "lowsrc",   "itemtype", "itemid",
  };
  for (std::string_view u : kUrlAttrs) {
    if (name == u) return AttrType::kUrl;
  }
  // Catches custom names that are in no list: "data-thumburl" is reduced to "thumburl", which
  // contains "url".
  if (name.find("src") != std::string::npos || name.find("uri") != std::string::npos ||
      name.find("url") != std::string::npos) {
    return AttrType::kUrl;
  }
  return AttrType::kNone;
}

// The state an attribute value of type attr starts in.
State ValueState(AttrType attr) {
  switch (attr) {
    case AttrType::kScript:
      return State::kJs;
    case AttrType::kStyle:
      return State::kCss;
    case AttrType::kUrl:
      return State::kUrl;
    case AttrType::kSrcset:
      return State::kSrcset;
    case AttrType::kNone:
      break;
  }
  return State::kAttr;
}

// A character reference as the browser reads it: NUL, surrogates and values beyond Unicode
// become U+FFFD.
void AppendReferenced(std::string& out, std::uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  unicode::AppendUtf8(out, cp);
}

// Character references in attribute text, decoded so that the script, style or address inside
// an attribute is read as the browser will read it. Only the references that can change how such
// text is read (quotes, slashes, brackets, ...) are known by name; others stay as written.
std::string DecodeEntities(std::string_view s) {
  static constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"amp", "&"},         {"AMP", "&"},    {"lt", "<"},     {"LT", "<"},     {"gt", ">"},
      {"GT", ">"},          {"quot", "\""},  {"QUOT", "\""},  {"apos", "'"},   {"sol", "/"},
      {"bsol", "\\"},       {"colon", ":"},  {"lpar", "("},   {"rpar", ")"},   {"grave", "`"},
      {"lsqb", "["},        {"rsqb", "]"},   {"lbrack", "["}, {"rbrack", "]"}, {"lcub", "{"},
      {"rcub", "}"},        {"lbrace", "{"}, {"rbrace", "}"}, {"semi", ";"},   {"comma", ","},
      {"period", "."},      {"excl", "!"},   {"quest", "?"},  {"num", "#"},    {"percnt", "%"},
      {"ast", "*"},         {"plus", "+"},   {"equals", "="}, {"Tab", "\t"},   {"NewLine", "\n"},
      {"nbsp", "\xC2\xA0"},
  };
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  // One pass only: decoded text is never read again, so "&amp;lt;" gives "&lt;" and not "<", as in
  // a browser.
  while (i < s.size()) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
      ++j;
      bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
      if (hex) ++j;
      std::uint32_t cp = 0;
      std::size_t digits = j;
      while (j < s.size()) {
        char c = s[j];
        int d = c >= '0' && c <= '9'                        ? c - '0'
                : hex && Lower(c) >= 'a' && Lower(c) <= 'f' ? Lower(c) - 'a' + 10
                                                            : -1;
        if (d < 0) break;
        // The value stops growing at 0x110000, one above the last code point, so a long run of
        // digits cannot wrap round to a valid character. The product still fits in 32 bits, and
        // AppendReferenced turns the capped value into U+FFFD. In "&#x6A;" the digits give 6, then
        // 6 * 16 + 10 = 106, the letter "j".
        cp =
            std::min<std::uint32_t>(cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d), 0x110000);
        ++j;
      }
      // With no digits, as in "&#;" or "&#x;", there is no reference. Just the "&" is copied, and
      // the scan resumes at the "#" as ordinary text.
      if (j == digits) {
        out += s[i++];
        continue;
      }
      // The semicolon is optional after a numeric reference, so "&#106" decodes as well.
      if (j < s.size() && s[j] == ';') ++j;
      AppendReferenced(out, cp);
      i = j;
      continue;
    }
    bool decoded = false;
    for (const auto& [name, text] : kNamed) {
      if (s.substr(j).starts_with(name)) {
        std::size_t end = j + name.size();
        // Checking the character after the name also keeps a short name from matching the start of
        // a longer one, such as "num" in "&numsp;".
        if (end < s.size() && s[end] == ';') {
          out += text;
          i = end + 1;
          decoded = true;
          break;
        }
      }
    }
    if (!decoded) out += s[i++];
  }
  return out;
}

// The end tag of a raw text or RCDATA element inside s: "</script" and the like, case-insensitive,
// followed by a blank, "/" or ">". Returns npos when there is none; fails when s ends in what may
// be the start of one, since the text after the action would decide.
Result<std::size_t> FindEndTag(std::string_view s, Element element) {
  // Any element other than the three tested here is taken to be a textarea, so the caller must
  // pass one of the four that ElementOf recognizes.
  std::string_view name = element == Element::kScript  ? "script"
                          : element == Element::kStyle ? "style"
                          : element == Element::kTitle ? "title"
                                                       : "textarea";
  std::size_t from = 0;
  while (true) {
    std::size_t lt = s.find("</", from);
    if (lt == std::string_view::npos) break;
    std::string_view rest = s.substr(lt + 2);
    std::size_t n = 0;
    while (n < rest.size() && n < name.size() && Lower(rest[n]) == name[n]) ++n;
    // The text ran out while everything after "</" still matched. This covers "</scr", the
    // complete "</script" with nothing after it, and a bare "</", where both counts are 0. It also
    // ensures that rest[n] exists in the next test.
    if (n == rest.size()) {
      return Fail("the end tag </" + std::string(name) + "> is split by an action");
    }
    // The character after the name is checked so that "</scripts>" does not end a script. The
    // returned position is that of the "<", leaving the end tag itself to be read as markup.
    if (n == name.size() && (IsHtmlSpace(rest[n]) || rest[n] == '/' || rest[n] == '>')) return lt;
    from = lt + 2;
  }
  return std::string_view::npos;
}

// Whether s ends in a backslash that escapes what comes after it: the text after the action
// would decide what it means.
bool EndsInEscape(std::string_view s) {
  // Counts the backslashes at the end. Two of them are one escaped backslash and leave nothing
  // open; with three, the last one is still waiting for its character.
  std::size_t n = 0;
  while (n < s.size() && s[s.size() - 1 - n] == '\\') ++n;
  return n % 2 == 1;
}

// Whether s ends in what may be the start of a character reference ("&quo" before an action).
bool EndsInReference(std::string_view s) {
  // Only the last "&" can still be open. A bare "&" at the end counts, as does "&#x2", while
  // "&amp;" does not because of its semicolon.
  std::size_t amp = s.rfind('&');
  if (amp == std::string_view::npos) return false;
  for (char ch : s.substr(amp + 1)) {
    if (!IsAsciiLetter(ch) && !(ch >= '0' && ch <= '9') && ch != '#') return false;
  }
  return true;
}

// ---- JavaScript ----

bool IsRegexpKeyword(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "break",      "case",   "continue", "delete", "do",     "else", "finally", "in",
      "instanceof", "return", "throw",    "try",    "typeof", "void", "yield",   "await",
  };
  for (std::string_view w : kWords) {
    if (w == word) return true;
  }
  return false;
}

// Whether s at i starts a JavaScript line terminator (LF, CR, U+2028, U+2029).
std::size_t LineTerminatorAt(std::string_view s, std::size_t i) {
  // Gives the length in bytes of the terminator, 1 or 3, or 0 if there is none, so the caller can
  // step over it. Requires i < s.size().
  if (s[i] == '\n' || s[i] == '\r') return 1;
  if (s.substr(i).starts_with("\xE2\x80\xA8") || s.substr(i).starts_with("\xE2\x80\xA9")) return 3;
  return 0;
}

// Reads s as JavaScript from the state in c and returns the state at its end. The callers have
// already cut s at the end tag or closing quote and, in attributes, decoded it. Whether a "/"
// divides or opens a regular expression is decided from c.js, which records what the last token
// allows: kDivOp after an operand, kRegexp where an operand is expected, kUnknown when joined
// branches disagree.
Result<Context> ScanJs(Context c, std::string_view s) {
  // Because a dangling backslash is refused here, the "i += 2" steps below always skip a character
  // that is part of s. Opaque script is exempt, as nothing in it is interpreted.
  if (EndsInEscape(s) && c.state != State::kJsOpaque) {
    return Fail("an escape sequence is split by an action");
  }
  std::size_t i = 0;
  bool in_class = false;  // inside [...] of a regular expression
  while (i < s.size()) {
    char ch = s[i];
    switch (c.state) {
      case State::kJs:
        if (IsHtmlSpace(ch)) {
          ++i;
        } else if (ch == '"') {
          c.state = State::kJsDqStr;
          ++i;
        } else if (ch == '\'') {
          c.state = State::kJsSqStr;
          ++i;
        } else if (ch == '`') {
          c.state = State::kJsTmplLit;
          ++i;
        } else if (ch == '/') {
          char next = i + 1 < s.size() ? s[i + 1] : '\0';
          if (next == '/') {
            c.state = State::kJsLineCmt;
            i += 2;
          } else if (next == '*') {
            c.state = State::kJsBlockCmt;
            i += 2;
          } else if (c.js == JsCtx::kRegexp) {
            c.state = State::kJsRegexp;
            in_class = false;
            ++i;
          } else if (c.js == JsCtx::kDivOp) {
            // After the division sign another operand is due, so the next "/" would open a regular
            // expression.
            c.js = JsCtx::kRegexp;
            ++i;
          } else {
            return Fail("'/' could start a division or a regular expression here");
          }
        } else if (IsJsWordChar(ch)) {
          // Takes the whole word at once, since only the complete word tells a keyword from a
          // name: "in" expects an operand, "index" is one. Numbers come this way too and count as
          // operands.
          std::size_t end = i;
          while (end < s.size() && IsJsWordChar(s[end])) ++end;
          c.js = IsRegexpKeyword(s.substr(i, end - i)) ? JsCtx::kRegexp : JsCtx::kDivOp;
          // A doubled sign is read as the postfix operator, so in "x++ / 2" the slash divides. A
          // single "+" or "-" reaches the last branch and expects an operand.
          i = end;
        } else if ((ch == '+' || ch == '-') && i + 1 < s.size() && s[i + 1] == ch) {
          c.js = JsCtx::kDivOp;
          i += 2;
        } else if (ch == ')' || ch == ']') {
          c.js = JsCtx::kDivOp;
          // The dot that ends a number, as in "1./2", belongs to the operand. The word scan stops
          // before it, so without this case the dot would count as punctuation and the slash would
          // open a regular expression.
          ++i;
        } else if (ch == '.' && i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') {
          c.js = JsCtx::kDivOp;
          ++i;
        } else {
          c.js = JsCtx::kRegexp;
          ++i;
        }
        break;
      case State::kJsDqStr:
      case State::kJsSqStr: {
        char quote = c.state == State::kJsDqStr ? '"' : '\'';
        if (ch == '\\') {
          // Steps over the escaped character too, so that \" does not close the string.
          i += 2;
        } else if (ch == quote) {
          c.state = State::kJs;
          // A finished string is an operand, so a "/" after it divides.
          c.js = JsCtx::kDivOp;
          ++i;
        } else {
          ++i;
        }
        break;
      }
      case State::kJsTmplLit:
        if (ch == '\\') {
          i += 2;
        } else if (ch == '`') {
          c.state = State::kJs;
          c.js = JsCtx::kDivOp;
          ++i;
        } else if (ch == '$' && i + 1 < s.size() && s[i + 1] == '{') {
          // What an interpolation holds, and where the literal resumes, would need a full
          // JavaScript parser; the rest of this script is not tracked and takes no values.
          c.state = State::kJsOpaque;
          i = s.size();
        } else {
          ++i;
        }
        break;
      case State::kJsRegexp:
        if (ch == '\\') {
          i += 2;
        } else if (in_class) {
          // Inside [...] a "/" is an ordinary character: /[/]/ ends at its third slash, not its
          // second.
          if (ch == ']') in_class = false;
          ++i;
        } else if (ch == '[') {
          in_class = true;
          ++i;
        } else if (ch == '/') {
          c.state = State::kJs;
          c.js = JsCtx::kDivOp;
          ++i;
        } else {
          ++i;
        }
        break;
      case State::kJsBlockCmt: {
        std::size_t end = s.find("*/", i);
        if (end == std::string_view::npos) return c;
        c.state = State::kJs;
        i = end + 2;
        break;
      }
      case State::kJsLineCmt: {
        std::size_t n = LineTerminatorAt(s, i);
        if (n > 0) {
          c.state = State::kJs;
          c.js = JsCtx::kRegexp;
          i += n;
        } else {
          ++i;
        }
        break;
      }
      // Later texts of the same script arrive here and are passed over unread. The script still
      // ends where it should, because the callers look for the end tag or closing quote before
      // calling ScanJs.
      default:  // kJsOpaque
        return c;
    }
  }
  // in_class is a local variable and not part of Context, so the next text could not know that it
  // starts inside [...]; the scan has to fail instead.
  if (c.state == State::kJsRegexp && in_class) {
    return Fail("an action stands inside a character class of a regular expression");
  }
  return c;
}

// ---- CSS ----

void ScanUrlPart(Context& c, std::string_view s) {
  if (s.find_first_of("?#") != std::string_view::npos) {
    c.url = UrlPart::kQueryOrFrag;
  } else if (c.url == UrlPart::kNone &&
             std::any_of(s.begin(), s.end(), [](char ch) { return !IsHtmlSpace(ch); })) {
    c.url = UrlPart::kPreQuery;
  }
}

// Works like ScanJs, but also has to follow url(...), where a value needs the escaping of a URL
// and not that of plain CSS.
Result<Context> ScanCss(Context c, std::string_view s) {
  if (EndsInEscape(s)) return Fail("an escape sequence is split by an action");
  std::size_t i = 0;
  while (i < s.size()) {
    char ch = s[i];
    switch (c.state) {
      case State::kCss:
        if (ch == '\\') {
          i += 2;
        } else if (ch == '"') {
          c.state = State::kCssDqStr;
          ++i;
        } else if (ch == '\'') {
          c.state = State::kCssSqStr;
          ++i;
        } else if (ch == '/' && i + 1 < s.size() && s[i + 1] == '*') {
          c.state = State::kCssBlockCmt;
          // Looks back from the "(" for "url" in any case, and makes sure that it is a whole name.
          // In "a:url(" the character before it is ":", so it matches; in "myurl(" it is "y", so
          // it does not.
          i += 2;
        } else if (ch == '(' && i >= 3 && StartsWithNoCase(s.substr(i - 3), "url") &&
                   (i == 3 || !IsCssIdentChar(s[i - 4]))) {
          ++i;
          while (i < s.size() && IsHtmlSpace(s[i])) ++i;
          // Each url() starts afresh; the part reached in an earlier one must not carry over.
          c.url = UrlPart::kNone;
          if (i < s.size() && s[i] == '"') {
            c.state = State::kCssDqUrl;
            ++i;
          } else if (i < s.size() && s[i] == '\'') {
            c.state = State::kCssSqUrl;
            ++i;
          } else {
            c.state = State::kCssUrl;
          }
        } else {
          ++i;
        }
        break;
      case State::kCssDqStr:
      case State::kCssSqStr: {
        char quote = c.state == State::kCssDqStr ? '"' : '\'';
        if (ch == '\\') {
          // A line break also ends a CSS string, even though the closing quote never came.
          i += 2;
        } else if (ch == quote || ch == '\n') {
          c.state = State::kCss;
          ++i;
        } else {
          ++i;
        }
        break;
      }
      case State::kCssDqUrl:
      case State::kCssSqUrl:
      case State::kCssUrl: {
        std::size_t end = i;
        char close = c.state == State::kCssDqUrl ? '"' : c.state == State::kCssSqUrl ? '\'' : ')';
        while (end < s.size() && s[end] != close && s[end] != '\\') ++end;
        ScanUrlPart(c, s.substr(i, end - i));
        // Returns with c.url kept, so that a value standing here is escaped for the part of the
        // URL reached so far.
        if (end == s.size()) return c;
        if (s[end] == '\\') {
          i = end + 2;
        } else {
          c.state = State::kCss;
          c.url = UrlPart::kNone;
          i = end + 1;
        }
        break;
      }
      case State::kCssBlockCmt: {
        std::size_t end = s.find("*/", i);
        if (end == std::string_view::npos) return c;
        c.state = State::kCss;
        i = end + 2;
        break;
      }
      default:
        return c;
    }
  }
  return c;
}

// The content of an attribute value, decoded, in the value's own language.
Result<Context> ScanAttrContent(Context c, std::string_view raw) {
  // Plain attribute text and srcset have no inner state to follow, so their content leaves the
  // context as it was.
  if (c.state == State::kAttr || c.state == State::kSrcset) return c;
  if (EndsInReference(raw)) return Fail("a character reference is split by an action");
  std::string decoded = DecodeEntities(raw);
  if (c.state == State::kUrl) {
    // Uses the decoded text, so a "?" or "#" written as a character reference still moves the URL
    // on to its query or fragment.
    ScanUrlPart(c, decoded);
    return c;
  }
  if (c.state >= State::kJs && c.state <= State::kJsOpaque) return ScanJs(c, decoded);
  return ScanCss(c, decoded);
}

// This test and the next compare positions in the State enum. A new JavaScript or CSS state must
// be declared between the two bounds of its group, or it will be routed to the wrong scanner.
bool IsJsState(State s) { return s >= State::kJs && s <= State::kJsOpaque; }
bool IsCssState(State s) { return s >= State::kCss && s <= State::kCssBlockCmt; }

// The content of a raw text element (<script>, <style>) or an RCDATA one (<title>, <textarea>)
// up to its end tag.
Result<std::size_t> ScanElementContent(Context& c, std::string_view s, std::string& out) {
  ASSIGN_OR_RETURN(auto end, FindEndTag(s, c.element));
  // FindEndTag gives npos when there is no end tag; the minimum turns this into the whole of s.
  std::string_view content = s.substr(0, std::min(end, s.size()));
  if (c.element == Element::kScript) {
    // "<!--" inside a script changes where the browser ends it (a "<script" after it makes the
    // next "</script>" part of the script): such a script cannot be read reliably.
    if (content.find("<!--") != std::string_view::npos || content.ends_with("<!") ||
        content.ends_with("<!-")) {
      return Fail("\"<!--\" inside <script> is not supported");
    }
  }
  if (IsJsState(c.state)) {
    ASSIGN_OR_RETURN(auto next, ScanJs(c, content));
    c = next;
  } else if (IsCssState(c.state)) {
    ASSIGN_OR_RETURN(auto next, ScanCss(c, content));
    c = next;
  }
  out += content;
  if (end == std::string_view::npos) return s.size();
  // The element is over, so its script or style state is dropped. The end tag is left unread for
  // the caller to handle as markup.
  c = Context{};
  return end;
}

// The start of a tag after "<" or "</": the tag name.
std::size_t ScanTagName(Context& c, std::string_view s, std::size_t i, bool end_tag) {
  std::size_t end = i;
  while (end < s.size() && !IsHtmlSpace(s[end]) && s[end] != '/' && s[end] != '>') ++end;
  // The name touches the end of the text, so it may be incomplete, and the element is not looked
  // up from what could be half a name.
  if (end == s.size()) {
    c.state = State::kTagName;
    return end;
  }
  c.state = State::kTag;
  // End tags carry no element, so the ">" of "</script>" leads back to plain text and not into
  // another script.
  c.element = end_tag ? Element::kNone : ElementOf(s.substr(i, end - i));
  return end;
}

}  // namespace

// Reads one stretch of template text and returns the context after it. An empty text changes
// nothing, whatever the state. On failure out may already hold the first part of s, so the caller
// cannot rely on its content then.
Result<Context> ScanText(Context c, std::string_view s, std::string& out) {
  std::size_t i = 0;
  if (s.empty()) return c;
  if (c.state == State::kTagName || c.state == State::kAttrName || c.state == State::kAfterName) {
    return Fail("a tag or attribute name is split by an action");
  }
  // The previous text ended in or just after an attribute name. The start of this one shows
  // whether that name was complete and had no value: "hre" followed by "f" fails, and so does a
  // name followed by " =". Text made up of blanks decides nothing about a value, so that question
  // stays open for the text after it.
  if (c.state == State::kTag && c.pending != Pending::kNone) {
    if (c.pending == Pending::kNameMayContinue && !IsHtmlSpace(s[0]) && s[0] != '>' &&
        s[0] != '/') {
      return Fail("an action cuts an attribute name short");
    }
    std::size_t j = 0;
    while (j < s.size() && IsHtmlSpace(s[j])) ++j;
    if (j < s.size() && s[j] == '=') return Fail("an attribute's value follows an action");
    c.pending = j < s.size() ? Pending::kNone : Pending::kValueMayFollow;
  }
  // Each round either advances i or moves to a state that reads the same character differently. A
  // new case must do one or the other, or the loop will not end.
  while (i < s.size()) {
    switch (c.state) {
      case State::kText: {
        std::size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) {
          out += s.substr(i);
          return c;
        }
        out += s.substr(i, lt - i);
        std::string_view rest = s.substr(lt);
        if (rest.starts_with("<!--")) {
          // Comments are dropped from the output; "<!-->" and "<!--->" are whole comments.
          std::size_t close = rest.size() > 4 && rest[4] == '>'  ? 5
                              : rest.substr(4).starts_with("->") ? 6
                              : rest.find("-->", 4) == std::string_view::npos
                                  ? std::string_view::npos
                                  : rest.find("-->", 4) + 3;
          if (close == std::string_view::npos) {
            c.state = State::kHtmlComment;
            return c;
          }
          i = lt + close;
        } else if (rest.size() >= 2 && IsAsciiLetter(rest[1])) {
          out += '<';
          std::size_t end = ScanTagName(c, s, lt + 1, false);
          out += s.substr(lt + 1, end - lt - 1);
          i = end;
        } else if (rest.size() >= 3 && rest[1] == '/' && IsAsciiLetter(rest[2])) {
          out += "</";
          std::size_t end = ScanTagName(c, s, lt + 2, true);
          out += s.substr(lt + 2, end - lt - 2);
          i = end;
        } else if (rest == "<" || rest == "</") {
          // The text ends before it is clear whether a tag begins. The first character of the next
          // text decides that in the kTagOpen case.
          c.state = rest == "<" ? State::kTagOpen : State::kEndTagOpen;
          out += rest;
          return c;
        } else {
          out += '<';
          i = lt + 1;
        }
        break;
      }
      case State::kTagOpen:
      case State::kEndTagOpen: {
        if (c.state == State::kTagOpen && s[i] == '/') {
          out += '/';
          c.state = State::kEndTagOpen;
          ++i;
          break;
        }
        // The "<" has already been written to out and can no longer be treated as plain text, so
        // anything but a tag name has to fail.
        if (!IsAsciiLetter(s[i])) return Fail("a \"<\" is split from what follows it by an action");
        std::size_t end = ScanTagName(c, s, i, c.state == State::kEndTagOpen);
        out += s.substr(i, end - i);
        i = end;
        break;
      }
      case State::kTagName:
        return Fail("a tag name is split by an action");
      case State::kTag: {
        char ch = s[i];
        if (IsHtmlSpace(ch) || ch == '/') {
          out += ch;
          ++i;
        } else if (ch == '>') {
          out += ch;
          ++i;
          // Saved across the reset because the element decides how the content after ">" is read.
          // Attribute, delimiter and pending data must not leak into that content.
          Element element = c.element;
          c = Context{};
          c.element = element;
          switch (element) {
            case Element::kScript:
              c.state = State::kJs;
              break;
            case Element::kStyle:
              c.state = State::kCss;
              break;
            case Element::kTextarea:
            case Element::kTitle:
              c.state = State::kRcdata;
              break;
            case Element::kNone:
              c.state = State::kText;
              break;
          }
        } else {
          // An attribute name; a leading "=" belongs to it, as browsers read it.
          std::size_t end = i + 1;
          while (end < s.size() && !IsHtmlSpace(s[end]) && s[end] != '/' && s[end] != '>' &&
                 s[end] != '=') {
            ++end;
          }
          c.attr = AttrTypeOf(s.substr(i, end - i));
          out += s.substr(i, end - i);
          // A name that reaches the end of the text may go on after the action; one followed by
          // another character is complete. AtAction relies on this difference.
          c.state = end == s.size() ? State::kAttrName : State::kAfterName;
          i = end;
        }
        break;
      }
      case State::kAttrName:
      case State::kAfterName: {
        char ch = s[i];
        if (IsHtmlSpace(ch)) {
          out += ch;
          ++i;
          c.state = State::kAfterName;
        } else if (ch == '=') {
          out += ch;
          ++i;
          c.state = State::kBeforeValue;
        } else {
          // No "=" followed, so the attribute has no value. The character is not consumed and is
          // read again in the tag, where it may close it or start another name.
          c.state = State::kTag;
          c.attr = AttrType::kNone;
        }
        break;
      }
      case State::kBeforeValue: {
        char ch = s[i];
        if (IsHtmlSpace(ch)) {
          out += ch;
          ++i;
        } else if (ch == '>') {
          // A ">" right after "=" means that the value is missing; it is left for the kTag case,
          // which closes the tag.
          c.state = State::kTag;
          c.attr = AttrType::kNone;
        } else {
          c.state = ValueState(c.attr);
          // Every value starts as fresh script or URL, whatever an earlier attribute left behind.
          c.js = JsCtx::kRegexp;
          c.url = UrlPart::kNone;
          if (ch == '"' || ch == '\'') {
            c.delim = ch == '"' ? Delim::kDouble : Delim::kSingle;
            out += ch;
            ++i;
          } else {
            // The character is part of the value itself, so it is not consumed here.
            c.delim = Delim::kUnquoted;
          }
        }
        break;
      }
      case State::kHtmlComment: {
        std::size_t close = s.find("-->", i);
        if (close == std::string_view::npos) return c;
        c.state = State::kText;
        i = close + 3;
        break;
      }
      default: {
        if (c.delim == Delim::kNone) {
          // Element content: <script>, <style>, <title>, <textarea>.
          ASSIGN_OR_RETURN(auto end, ScanElementContent(c, s.substr(i), out));
          // When the end tag comes first, end is 0 and i stays put; the context reset by
          // ScanElementContent is then what moves the scan on.
          i += end;
          break;
        }
        // An attribute value, up to its closing delimiter.
        std::size_t end = i;
        if (c.delim == Delim::kUnquoted) {
          while (end < s.size() && !IsHtmlSpace(s[end]) && s[end] != '>') ++end;
        } else {
          end = s.find(c.delim == Delim::kDouble ? '"' : '\'', i);
          if (end == std::string_view::npos) end = s.size();
        }
        ASSIGN_OR_RETURN(auto next, ScanAttrContent(c, s.substr(i, end - i)));
        c = next;
        // The text goes out as it was written. The decoded form serves only to find the state.
        out += s.substr(i, end - i);
        i = end;
        if (end < s.size()) {
          // A closing quote belongs to the value and is written here. The blank or ">" that ends
          // an unquoted value means something to the tag, so it is left for the kTag case.
          if (c.delim != Delim::kUnquoted) {
            out += s[end];
            ++i;
          }
          // The element has to survive until the ">" of the tag; otherwise the content of <script
          // src="..."> would be read as plain text.
          Element element = c.element;
          c = Context{State::kTag};
          c.element = element;
        }
        break;
      }
    }
  }
  return c;
}

// Turns a context that ends in or after an attribute name into one inside the tag, with a note of
// what the next text must not do. A name cut off by the end of the text must not continue; one
// already followed by a blank must not be given a value. ScanText checks both. Other contexts pass
// unchanged, and the element is kept.
Context AtAction(Context c) {
  if (c.state == State::kAttrName) {
    return Context{State::kTag,     Delim::kNone, UrlPart::kNone,           JsCtx::kRegexp,
                   AttrType::kNone, c.element,    Pending::kNameMayContinue};
  }
  if (c.state == State::kAfterName) {
    return Context{State::kTag,     Delim::kNone, UrlPart::kNone,          JsCtx::kRegexp,
                   AttrType::kNone, c.element,    Pending::kValueMayFollow};
  }
  return c;
}

namespace {

// A value printed right after "=" starts an unquoted attribute value.
Context StartUnquotedValue(Context c) {
  c.state = ValueState(c.attr);
  c.delim = Delim::kUnquoted;
  c.url = UrlPart::kNone;
  c.js = JsCtx::kRegexp;
  return c;
}

}  // namespace

// Contexts that differ are merged only if they differ in a single respect: URL part, JavaScript
// context or pending note. Each attempt starts again from a and b, so two differences at once end
// in the error.
Result<Context> Join(Context a, Context b) {
  a = AtAction(a);
  b = AtAction(b);
  if (a == b) return a;
  Context x = a, y = b;
  // kUnknown puts the decision off. The join succeeds, and only a value printed before a "?" or
  // "#" has settled the part fails later, in EscapingFor.
  x.url = y.url = UrlPart::kUnknown;
  if (x == y) return x;
  x = a, y = b;
  // Here too the failure comes later, and only if ScanJs meets a "/" that it would have to
  // interpret.
  x.js = y.js = JsCtx::kUnknown;
  if (x == y) return x;
  x = a, y = b;
  // The larger note wins, so the order in which the Pending values are declared decides which
  // restriction survives.
  x.pending = y.pending = std::max(a.pending, b.pending);
  if (x == y) return x;
  // One branch printed a value right after "=" and the other printed nothing. Both are taken to be
  // in the unquoted value, since any text that follows would extend it.
  if (a.state == State::kBeforeValue && StartUnquotedValue(a) == b) return b;
  if (b.state == State::kBeforeValue && StartUnquotedValue(b) == a) return a;
  return Fail("branches end in different contexts: " + Describe(a) + " and " + Describe(b));
}

// Chooses the escapers from the inside out: first those for the language the value stands in, then
// the one for the attribute around it. The longest chain has three, for a value that begins a URL
// in an attribute. c is changed in place, and the caller must go on with the changed context.
Result<Escaping> EscapingFor(Context& c) {
  Escaping e;
  // Has to happen before the switch, which refuses kBeforeValue.
  if (c.state == State::kBeforeValue) c = StartUnquotedValue(c);
  switch (c.state) {
    case State::kText:
      e.Add(Esc::kHtml);
      return e;
    case State::kRcdata:
      e.Add(Esc::kRcdata);
      return e;
    case State::kTagOpen:
    case State::kEndTagOpen:
    case State::kTagName:
      return Fail("a value cannot stand in a tag name");
    case State::kTag:
    case State::kAttrName:
    case State::kAfterName:
    case State::kBeforeValue:
      return Fail("a value cannot stand in an attribute name");
    case State::kHtmlComment:
    case State::kJsBlockCmt:
    case State::kJsLineCmt:
    case State::kCssBlockCmt:
      // Returns before the delimiter is considered, so a value in a comment gets kDrop alone, even
      // inside an attribute.
      e.Add(Esc::kDrop);
      return e;
    case State::kAttr:
      break;
    case State::kUrl:
    case State::kCssUrl:
      // With nothing before it the value begins the URL and may bring its own scheme, which is why
      // only this case adds kUrlFilter. After "/item/" the value is in the path, and after "?id="
      // it is in the query.
      switch (c.url) {
        case UrlPart::kNone:
          e.Add(Esc::kUrlFilter);
          e.Add(Esc::kUrlNormalize);
          break;
        case UrlPart::kPreQuery:
          e.Add(Esc::kUrlNormalize);
          break;
        case UrlPart::kQueryOrFrag:
          e.Add(Esc::kUrlQuery);
          break;
        case UrlPart::kUnknown:
          return Fail("a value stands where it is unknown which part of the URL it is in");
      }
      break;
    case State::kCssDqUrl:
    case State::kCssSqUrl:
      // The same choice for a URL inside a quoted CSS string. Before the query kCssString takes
      // the place of kUrlNormalize, because the value must also stay within the quotes.
      switch (c.url) {
        case UrlPart::kNone:
          e.Add(Esc::kUrlFilter);
          e.Add(Esc::kCssString);
          break;
        case UrlPart::kPreQuery:
          e.Add(Esc::kCssString);
          break;
        case UrlPart::kQueryOrFrag:
          e.Add(Esc::kUrlQuery);
          break;
        case UrlPart::kUnknown:
          return Fail("a value stands where it is unknown which part of the URL it is in");
      }
      break;
    case State::kSrcset:
      e.Add(Esc::kSrcset);
      break;
    case State::kJs:
      if (c.js == JsCtx::kUnknown) {
        // After a value a '/' is a division, whatever came before.
      }
      e.Add(Esc::kJsValue);
      c.js = JsCtx::kDivOp;
      break;
    case State::kJsDqStr:
    case State::kJsSqStr:
      e.Add(Esc::kJsString);
      break;
    case State::kJsRegexp:
      e.Add(Esc::kJsRegexp);
      break;
    case State::kJsTmplLit:
      return Fail("a value cannot stand inside a JavaScript template literal");
    case State::kJsOpaque:
      return Fail("a value cannot stand in a script after an interpolation of a template literal");
    case State::kCss:
      e.Add(Esc::kCssValue);
      break;
    case State::kCssDqStr:
    case State::kCssSqStr:
      e.Add(Esc::kCssString);
      break;
  }
  // The attribute is the outer layer, which the browser decodes before it reads the script, style
  // or URL inside, so its escaper is added last. Element content has no delimiter and needs none.
  switch (c.delim) {
    case Delim::kNone:
      break;
    case Delim::kDouble:
    case Delim::kSingle:
      e.Add(Esc::kAttr);
      break;
    case Delim::kUnquoted:
      e.Add(Esc::kAttrUnquoted);
      break;
  }
  return e;
}

// Names the context in words for error messages, such as the one from Join. States that differ
// only in detail share a wording, so two contexts that fail to join can be described alike.
std::string Describe(Context c) {
  std::string where;
  switch (c.state) {
    case State::kText:
      return "element text";
    case State::kTagOpen:
    case State::kEndTagOpen:
    case State::kTagName:
      return "a tag name";
    case State::kTag:
      return "a tag";
    case State::kAttrName:
    case State::kAfterName:
      return "an attribute name";
    case State::kBeforeValue:
      return "the start of an attribute value";
    case State::kHtmlComment:
      return "an HTML comment";
    case State::kRcdata:
      return c.element == Element::kTitle ? "<title> content" : "<textarea> content";
    case State::kAttr:
      where = "an attribute value";
      break;
    case State::kUrl:
      where = "a URL attribute value";
      break;
    case State::kSrcset:
      where = "a srcset attribute value";
      break;
    case State::kJs:
      where = "JavaScript";
      break;
    case State::kJsDqStr:
    case State::kJsSqStr:
      where = "a JavaScript string";
      break;
    case State::kJsTmplLit:
      where = "a JavaScript template literal";
      break;
    case State::kJsRegexp:
      where = "a JavaScript regular expression";
      break;
    case State::kJsBlockCmt:
    case State::kJsLineCmt:
      where = "a JavaScript comment";
      break;
    case State::kJsOpaque:
      where = "JavaScript after a template literal interpolation";
      break;
    case State::kCss:
      where = "CSS";
      break;
    case State::kCssDqStr:
    case State::kCssSqStr:
      where = "a CSS string";
      break;
    case State::kCssDqUrl:
    case State::kCssSqUrl:
    case State::kCssUrl:
      where = "a CSS url()";
      break;
    case State::kCssBlockCmt:
      where = "a CSS comment";
      break;
  }
  // The delimiter tells the two homes of script and style apart: with one, the code is in an
  // attribute value; without one, it is the content of <script> or <style>.
  if (c.delim != Delim::kNone) {
    if (IsJsState(c.state) || IsCssState(c.state)) where += " in an attribute value";
    if (c.delim == Delim::kUnquoted) where += " (unquoted)";
  } else if (IsJsState(c.state)) {
    where += " in <script>";
  } else if (IsCssState(c.state)) {
    where += " in <style>";
  }
  return where;
}

}  // namespace tmpl::detail
