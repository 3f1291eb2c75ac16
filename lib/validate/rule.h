#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The rules a text field of a record can carry. Each rule has a tag ("required", "max", "uri",
// "text", "image", "slug") and, for max, a parameter; both travel with a failure so that messages
// can name them.
namespace validate {

enum class RuleKind { kRequired, kMax, kUri, kText, kImage, kSlug };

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
// Valid UTF-8 without a NUL byte (see IsStorableText in text.h); the empty text passes.
constexpr Rule Text() { return Rule(RuleKind::kText, 0); }
// Cut at its first "#", an address an image may be shown from: http(s) or a path from the site's
// root (see IsImageAddress in image_address.h). Meant to follow Uri, which checks the form.
constexpr Rule Image() { return Rule(RuleKind::kImage, 0); }
// The last segment of a page's address: Latin letters, digits, "-", "_" and "." (see IsSlug in
// slug.h); the empty text passes.
constexpr Rule Slug() { return Rule(RuleKind::kSlug, 0); }

}  // namespace validate
