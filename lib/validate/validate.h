#pragma once

#include <concepts>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "validate/rule.h"

// A record validator driven by per-field rules. A record type describes its checked text fields
// once, in a static schema, and makes it findable by declaring, in its own namespace,
//
//   const validate::Schema<TagForm>& ValidationSchema(const TagForm&);
//
// Fields are visited in schema order (which should be the record's field order, since failures are
// reported in it); within a field the rules run in the order written and the first one that fails
// is the field's only failure. Fields the schema does not list are not checked.
namespace validate {

template <class R>
struct FieldRules {
  std::string_view name;  // the field's name in the record, e.g. "Title"
  std::string R::*member;
  std::vector<Rule> rules;
};

template <class R>
struct Schema {
  std::string_view record;  // the record's type name, e.g. "ArticleForm"
  std::vector<FieldRules<R>> fields;
};

// One failed field. It carries names and the rule, never the value: the value may be a password.
struct FieldError {
  std::string record;  // "ArticleForm"
  std::string field;   // "Title"
  std::string label;   // the field's name for people, from the validator's field-name function
  std::string tag;     // "max"
  std::string param;   // "255"; empty for rules without a parameter

  // The record-qualified field name, "ArticleForm.Title".
  std::string Key() const { return record + "." + field; }
  // A plain-language account for logs: "ArticleForm.Title failed on the max=255 rule".
  std::string Text() const;

  friend bool operator==(const FieldError&, const FieldError&) = default;
};

// The failures of one record, in field order; empty when the record is valid.
using FieldErrors = std::vector<FieldError>;

template <class R>
concept Described = requires(const R& record) {
  { ValidationSchema(record) } -> std::convertible_to<const Schema<R>&>;
};

// One field as the non-template part of the validator sees it.
struct FieldCheck {
  std::string_view name;
  std::string_view value;
  std::span<const Rule> rules;
};

class Validator {
 public:
  // Gives a field name the label that failures carry; without one the label is the field name.
  using FieldNameFunc = std::function<std::string(std::string_view field)>;

  void RegisterFieldNameFunc(FieldNameFunc name_of) { name_of_ = std::move(name_of); }

  template <Described R>
  FieldErrors Struct(const R& record) const {
    return Struct(record, ValidationSchema(record));
  }

  template <class R>
  FieldErrors Struct(const R& record, const Schema<R>& schema) const {
    std::vector<FieldCheck> fields;
    fields.reserve(schema.fields.size());
    for (const auto& field : schema.fields) {
      fields.push_back({field.name, record.*field.member, field.rules});
    }
    return Check(schema.record, fields);
  }

  FieldErrors Check(std::string_view record, std::span<const FieldCheck> fields) const;

 private:
  FieldNameFunc name_of_;
};

}  // namespace validate
