#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The rules a text field of a record can carry. Each rule has a tag ("required", "max", "uri") and,
// for max, a parameter; both travel with a failure so that messages can name them.
namespace validate {

enum class RuleKind { kRequired, kMax, kUri };

class Rule {
 public:
  constexpr Rule(RuleKind kind, std::size_t limit) : kind_(kind), limit_(limit) {}

  RuleKind Kind() const { return kind_; }
  std::string_view Tag() const;
  // The parameter as written after "=" ("255" for max=255); empty for rules without one.
  std::string Param() const;

  bool Accepts(std::string_view value) const;

 private:
  RuleKind kind_;
  std::size_t limit_;
};

// A non-empty text; blanks count as content.
constexpr Rule Required() { return Rule(RuleKind::kRequired, 0); }
// At most limit Unicode code points; text that is not valid UTF-8 fails.
constexpr Rule Max(std::size_t limit) { return Rule(RuleKind::kMax, limit); }
// Cut at its first "#", a non-empty HTTP request target (see IsRequestTarget in uri.h).
constexpr Rule Uri() { return Rule(RuleKind::kUri, 0); }

}  // namespace validate
