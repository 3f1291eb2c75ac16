/*
 * Turns template source into a flat token vector in one forward pass that alternates between a run
 * of text and the action after it. Run calls LexText until done_ is set; LexText emits the text,
 * then hands over to LexAction, which calls LexWord for one word at a time up to the closing
 * delimiter. They share a byte position, a line number and a flag that carries a right trim marker
 * to the next text. Lexical errors become a last kError token and stop the scan. The source must
 * outlive the tokens, whose text is a view into it.
 */
#include "tmpl/lexer.h"

#include <charconv>
#include <utility>

namespace tmpl::detail {
namespace {

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Names may use any letter; bytes of multi-byte UTF-8 sequences count as letters.
bool IsNameStart(char c) {
  // The cast is needed where char is signed: byte 0xC3 would be negative there and compare below
  // 0x80.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }

std::string_view TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  return s.substr(i);
}
std::string_view TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && IsSpace(s[n - 1])) --n;
  return s.substr(0, n);
}

int CountLines(std::string_view s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// Matches whole words, so "iffy" comes out as kIdent. The words listed here cannot be used as
// function names in a template.
Tok Keyword(std::string_view word) {
  static constexpr std::pair<std::string_view, Tok> kKeywords[] = {
      {"if", Tok::kIf},         {"else", Tok::kElse},
      {"end", Tok::kEnd},       {"range", Tok::kRange},
      {"with", Tok::kWith},     {"template", Tok::kTemplate},
      {"define", Tok::kDefine}, {"block", Tok::kBlock},
      {"break", Tok::kBreak},   {"continue", Tok::kContinue},
      {"true", Tok::kTrue},     {"false", Tok::kFalse},
      {"nil", Tok::kNil},
  };
  for (const auto& [name, tok] : kKeywords) {
    if (name == word) return tok;
  }
  return Tok::kIdent;
}

class Lexer {
 public:
  explicit Lexer(std::string_view text) : src_(text) {}

  std::vector<Token> Run() {
    while (!done_) LexText();
    return std::move(tokens_);
  }

 private:
  // Takes byte offsets into src_. The returned reference lets the caller fill in value, number or
  // chain, and holds only until the next token is added, as tokens_ may then reallocate.
  Token& Emit(Tok type, std::size_t start, std::size_t end, int line) {
    Token& t = tokens_.emplace_back();
    t.type = type;
    t.line = line;
    t.text = src_.substr(start, end - start);
    return t;
  }

  // The message goes into value, from which the parser's Next raises it; text stays empty. Setting
  // done_ ends the loop in Run.
  void Fail(std::string message) {
    Token& t = tokens_.emplace_back();
    t.type = Tok::kError;
    t.line = line_;
    t.value = std::move(message);
    done_ = true;
  }

  // Text up to the next "{{", then the action.
  void LexText() {
    std::size_t left = src_.find(kLeftDelim, pos_);
    std::size_t text_end = left == std::string_view::npos ? src_.size() : left;
    // A dash is a trim marker only with white space after it: "{{- 3}}" trims, while "{{-3}}"
    // holds the number -3. The size check keeps the look at the fourth byte inside the source.
    bool trim_before = left != std::string_view::npos && left + 3 < src_.size() &&
                       src_[left + 2] == '-' && IsSpace(src_[left + 3]);
    std::string_view text = src_.substr(pos_, text_end - pos_);
    if (trim_after_) text = TrimLeft(text);
    if (trim_before) text = TrimRight(text);
    trim_after_ = false;
    if (!text.empty()) {
      std::size_t text_start = static_cast<std::size_t>(text.data() - src_.data());
      Token& t = Emit(Tok::kText, text_start, text_start + text.size(),
                      line_ + CountLines(src_.substr(pos_, text_start - pos_)));
      t.value = std::string(text);
    }
    line_ += CountLines(src_.substr(pos_, text_end - pos_));
    if (left == std::string_view::npos) {
      Emit(Tok::kEof, src_.size(), src_.size(), line_);
      done_ = true;
      return;
    }
    pos_ = left + (trim_before ? 4 : 2);
    // The blank after the dash is skipped as part of the delimiter, so a newline there has to be
    // counted here.
    if (trim_before && src_[left + 3] == '\n') ++line_;
    LexAction(left);
  }

  // Whether the action ends at i: "}}" or " -}}" (the blank before the dash is required).
  bool AtRight(std::size_t i, bool* trim) const {
    if (src_.substr(i).starts_with(kRightDelim)) {
      *trim = false;
      return true;
    }
    if (i < src_.size() && IsSpace(src_[i]) && src_.substr(i + 1).starts_with("-}}")) {
      *trim = true;
      return true;
    }
    return false;
  }

  void LexAction(std::size_t left) {
    int action_line = line_;
    Emit(Tok::kLeft, left, pos_, line_);
    // A comment is the whole action: "{{/* ... */}}", with the trim markers allowed around it.
    if (src_.substr(pos_).starts_with("/*")) {
      // Takes back the kLeft just emitted, so a comment leaves no token behind.
      tokens_.pop_back();
      std::size_t end = src_.find("*/", pos_ + 2);
      if (end == std::string_view::npos) return Fail("unclosed comment; expected \"*/\"");
      line_ += CountLines(src_.substr(pos_, end - pos_));
      pos_ = end + 2;
      bool trim = false;
      if (!AtRight(pos_, &trim)) {
        return Fail("comment ends before closing delimiter; expected \"*/}}\"");
      }
      pos_ += trim ? 4 : 2;
      trim_after_ = trim;
      return;
    }
    bool space = false;
    while (true) {
      bool trim = false;
      // The end is tested before white space is skipped, because the blank in " -}}" is part of
      // the delimiter and would be lost otherwise.
      if (AtRight(pos_, &trim)) {
        Token& t = Emit(Tok::kRight, pos_, pos_ + (trim ? 4 : 2), line_);
        t.space_before = space || trim;
        if (trim) line_ += CountLines(src_.substr(pos_, 1));
        pos_ += trim ? 4 : 2;
        trim_after_ = trim;
        return;
      }
      if (pos_ >= src_.size()) {
        // Moves the error back to the line where the action's content began, since line_ has by
        // now reached the end of the source.
        line_ = action_line;
        return Fail("unclosed action; expected \"}}\"");
      }
      char c = src_[pos_];
      if (IsSpace(c)) {
        if (c == '\n') ++line_;
        ++pos_;
        space = true;
        continue;
      }
      std::size_t before = tokens_.size();
      if (!LexWord()) return;
      // The parser needs this to tell "(f).A", a field of the result, from "(f) .A", two operands.
      if (tokens_.size() > before) tokens_.back().space_before = space;
      space = false;
    }
  }

  // Reads one word at pos_, which must be inside the source and not on white space. Returns false
  // once Fail has been called.
  bool LexWord() {
    std::size_t start = pos_;
    char c = src_[pos_];
    auto single = [&](Tok type, std::size_t len) {
      pos_ += len;
      Emit(type, start, pos_, line_);
      return true;
    };
    switch (c) {
      case '(':
        return single(Tok::kLParen, 1);
      case ')':
        return single(Tok::kRParen, 1);
      case '|':
        return single(Tok::kPipe, 1);
      case ',':
        return single(Tok::kComma, 1);
      case '=':
        return single(Tok::kAssign, 1);
      case ':':
        if (src_.substr(pos_).starts_with(":=")) return single(Tok::kDeclare, 2);
        Fail("expected \":=\" after \":\"");
        return false;
      case '"':
        return LexQuoted();
      case '`':
        return LexRaw();
      case '.':
        return LexDotOrField();
      case '$':
        return LexVariable();
      default:
        break;
    }
    if (IsDigit(c) ||
        ((c == '-' || c == '+') && pos_ + 1 < src_.size() && IsDigit(src_[pos_ + 1]))) {
      return LexNumber();
    }
    if (IsNameStart(c)) {
      std::size_t end = pos_;
      while (end < src_.size() && IsNameChar(src_[end])) ++end;
      std::string_view word = src_.substr(pos_, end - pos_);
      if (end < src_.size() && src_[end] == '.') {
        Fail("unexpected \".\" after \"" + std::string(word) +
             "\"; a function's result needs parentheses: (" + std::string(word) + ")");
        return false;
      }
      pos_ = end;
      Emit(Keyword(word), start, end, line_);
      return true;
    }
    Fail(std::string("unexpected character \"") + c + "\" in action");
    return false;
  }

  // ".A.B" after pos_; the names go into chain. Returns false on a malformed chain.
  bool LexChain(std::vector<std::string>& chain) {
    // Each round takes one dot and one name, so ".A.B" gives "A" and "B". ".A." and ".A.1" fail,
    // as a name must not be empty or start with a digit.
    while (pos_ < src_.size() && src_[pos_] == '.') {
      std::size_t name = pos_ + 1;
      std::size_t end = name;
      while (end < src_.size() && IsNameChar(src_[end])) ++end;
      if (end == name || IsDigit(src_[name])) {
        Fail("expected a field name after \".\"");
        return false;
      }
      chain.emplace_back(src_.substr(name, end - name));
      pos_ = end;
    }
    return true;
  }

  bool LexDotOrField() {
    std::size_t start = pos_;
    // With no name after it the dot stands alone as kDot; ".." is refused here rather than read as
    // two dots.
    if (pos_ + 1 >= src_.size() || !IsNameStart(src_[pos_ + 1])) {
      if (pos_ + 1 < src_.size() && src_[pos_ + 1] == '.') {
        Fail("expected a field name after \".\"");
        return false;
      }
      ++pos_;
      Emit(Tok::kDot, start, pos_, line_);
      return true;
    }
    std::vector<std::string> chain;
    if (!LexChain(chain)) return false;
    Token& t = Emit(Tok::kField, start, pos_, line_);
    t.chain = std::move(chain);
    return true;
  }

  bool LexVariable() {
    std::size_t start = pos_;
    std::size_t end = pos_ + 1;
    while (end < src_.size() && IsNameChar(src_[end])) ++end;
    // The name keeps its "$", and a bare "$" is a name too, which the parser binds to slot 0.
    // "$x.A" gives value "$x" and chain "A", while text covers the whole word.
    std::string name(src_.substr(start, end - start));
    pos_ = end;
    std::vector<std::string> chain;
    if (pos_ < src_.size() && src_[pos_] == '.' && pos_ + 1 < src_.size() &&
        IsNameStart(src_[pos_ + 1])) {
      if (!LexChain(chain)) return false;
    }
    Token& t = Emit(Tok::kVariable, start, pos_, line_);
    t.value = std::move(name);
    t.chain = std::move(chain);
    return true;
  }

  bool LexNumber() {
    std::size_t start = pos_;
    std::size_t end = pos_ + 1;
    while (end < src_.size() && IsDigit(src_[end])) ++end;
    if (end < src_.size() && (IsNameChar(src_[end]) || src_[end] == '.')) {
      Fail("bad number syntax: only decimal integers are numbers");
      return false;
    }
    std::string_view digits = src_.substr(start, end - start);
    // std::from_chars accepts a leading minus but not a plus.
    if (digits.front() == '+') digits.remove_prefix(1);
    std::int64_t n = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // 9223372036854775807 still fits; one more is reported as out of range.
    if (ec != std::errc() || ptr != digits.data() + digits.size()) {
      Fail("number " + std::string(src_.substr(start, end - start)) + " is out of range");
      return false;
    }
    pos_ = end;
    Token& t = Emit(Tok::kNumber, start, end, line_);
    t.number = n;
    return true;
  }

  bool LexQuoted() {
    std::size_t start = pos_;
    std::string value;
    std::size_t i = pos_ + 1;
    while (true) {
      // A quoted string must close on its own line, so line_ needs no update here; a string over
      // several lines uses backquotes.
      if (i >= src_.size() || src_[i] == '\n') {
        Fail("unterminated quoted string; expected '\"'");
        return false;
      }
      char c = src_[i];
      if (c == '"') break;
      if (c == '\\') {
        char e = i + 1 < src_.size() ? src_[i + 1] : '\0';
        switch (e) {
          case '"':
            value += '"';
            break;
          case '\\':
            value += '\\';
            break;
          case 'n':
            value += '\n';
            break;
          case 't':
            value += '\t';
            break;
          default:
            Fail("unknown escape sequence in string; expected \\\", \\\\, \\n or \\t");
            return false;
        }
        i += 2;
        continue;
      }
      value += c;
      ++i;
    }
    pos_ = i + 1;
    Token& t = Emit(Tok::kString, start, pos_, line_);
    t.value = std::move(value);
    return true;
  }

  bool LexRaw() {
    std::size_t start = pos_;
    std::size_t end = src_.find('`', pos_ + 1);
    if (end == std::string_view::npos) {
      Fail("unterminated raw string; expected '`'");
      return false;
    }
    // The token carries the line the string starts on, while line_ moves past the newlines inside
    // it.
    int line = line_;
    line_ += CountLines(src_.substr(start, end - start));
    pos_ = end + 1;
    Token& t = Emit(Tok::kString, start, pos_, line);
    t.value = std::string(src_.substr(start + 1, end - start - 1));
    return true;
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  int line_ = 1;
  // Set when an action closes with " -}}"; the next LexText uses it once and clears it.
  bool trim_after_ = false;
  bool done_ = false;
  std::vector<Token> tokens_;
};

}  // namespace

std::vector<Token> Lex(std::string_view text) { return Lexer(text).Run(); }

// Words and strings are shown as written in the source, so a string keeps its quotes and escapes.
std::string Describe(const Token& token) {
  switch (token.type) {
    case Tok::kEof:
      return "end of file";
    case Tok::kText:
      return "text";
    case Tok::kLeft:
      return "\"{{\"";
    case Tok::kRight:
      return "end of action \"}}\"";
    case Tok::kString: {
      std::string out = "string ";
      out += token.text;
      return out;
    }
    default: {
      std::string out = "\"";
      out += token.text;
      out += '"';
      return out;
    }
  }
}

}  // namespace tmpl::detail
