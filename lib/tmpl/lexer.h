#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Splits a template's text into text runs and the words of its actions. Comments are dropped here
// and the trim markers ("{{- " and " -}}") applied to the neighbouring text, so the parser only
// sees what matters.
namespace tmpl::detail {

enum class Tok : std::uint8_t {
  kEof,
  kError,     // text holds the message
  kText,      // value holds the text after trimming
  kLeft,      // "{{"
  kRight,     // "}}"
  kDot,       // "."
  kField,     // ".A.B": chain holds the names
  kVariable,  // "$" or "$x", with an optional chain: text is the name with "$"
  kString,    // value holds the decoded text
  kNumber,    // number holds the value
  kTrue,
  kFalse,
  kNil,
  kIdent,  // a function name
  kIf,
  kElse,
  kEnd,
  kRange,
  kWith,
  kTemplate,
  kDefine,
  kBlock,
  kBreak,
  kContinue,
  kLParen,
  kRParen,
  kPipe,
  kDeclare,  // ":="
  kAssign,   // "="
  kComma,
};

struct Token {
  Tok type = Tok::kEof;
  int line = 1;
  bool space_before = false;  // white space separates it from the previous word
  std::string_view text;      // as written
  std::string value;
  std::int64_t number = 0;
  std::vector<std::string> chain;
};

// All tokens of text, ending with kEof or, at the first lexical error, kError.
std::vector<Token> Lex(std::string_view text);

// Describes a token for "expected X, found Y" messages.
std::string Describe(const Token& token);

}  // namespace tmpl::detail
