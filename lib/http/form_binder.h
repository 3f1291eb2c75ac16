#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "errors/errors.h"
#include "errors/propagate.h"
#include "http/context.h"
#include "http/url_encoding.h"

// Binds submitted form fields into the members of a record. Field names compare without case.
// A field that was not submitted leaves its member as it was; an empty value sets the member's
// zero value; fields the binder does not know are ignored, and so are the names declared with
// Ignore, whatever their case. Text members take the last value sent, lists take every value in
// order. A value that is not an integer, or not one of the truth values, is a binding error.
namespace http {

struct TruthValues {
  std::vector<std::string> truths = {"on", "1", "t", "T", "true", "TRUE", "True"};
  std::vector<std::string> falsities = {"0", "f", "F", "false", "FALSE", "False"};
};

namespace form_detail {

// The submitted values of `field` (name without case), skipping ignored names.
std::vector<std::string_view> ValuesOf(const Values& values, std::string_view field,
                                       const std::vector<std::string>& ignored);
errors::Result<std::int64_t> ParseInt(std::string_view field, std::string_view value);
errors::Result<bool> ParseBool(std::string_view field, std::string_view value,
                               const TruthValues& truth);

}  // namespace form_detail

template <class Record>
class FormBinder {
 public:
  FormBinder& Text(std::string field, std::string Record::*member) {
    fields_.push_back({std::move(field), member});
    return *this;
  }
  FormBinder& Int(std::string field, std::int64_t Record::*member) {
    fields_.push_back({std::move(field), member});
    return *this;
  }
  FormBinder& Bool(std::string field, bool Record::*member) {
    fields_.push_back({std::move(field), member});
    return *this;
  }
  FormBinder& Texts(std::string field, std::vector<std::string> Record::*member) {
    fields_.push_back({std::move(field), member});
    return *this;
  }
  FormBinder& Ignore(std::string field) {
    ignored_.push_back(std::move(field));
    return *this;
  }
  FormBinder& Truths(TruthValues truth) {
    truth_ = std::move(truth);
    return *this;
  }

  // Binds the request's form body: errors of Context::Form (422 for a content type that cannot
  // be bound) come back unchanged.
  errors::Status Bind(Context& context, Record& record) const {
    ASSIGN_OR_RETURN(auto form, context.Form());
    return BindValues(form->values, record);
  }

  errors::Status BindValues(const Values& values, Record& record) const {
    for (const Field& field : fields_) {
      const std::vector<std::string_view> found =
          form_detail::ValuesOf(values, field.name, ignored_);
      if (found.empty()) continue;
      RETURN_IF_ERROR(std::visit(
          [&](auto member) { return Assign(record, member, field.name, found); }, field.member));
    }
    return {};
  }

 private:
  using Member = std::variant<std::string Record::*, std::int64_t Record::*, bool Record::*,
                              std::vector<std::string> Record::*>;
  struct Field {
    std::string name;
    Member member;
  };

  errors::Status Assign(Record& record, std::string Record::*member, std::string_view,
                        const std::vector<std::string_view>& found) const {
    record.*member = std::string(found.back());
    return {};
  }
  errors::Status Assign(Record& record, std::int64_t Record::*member, std::string_view name,
                        const std::vector<std::string_view>& found) const {
    ASSIGN_OR_RETURN(auto value, form_detail::ParseInt(name, found.back()));
    record.*member = value;
    return {};
  }
  errors::Status Assign(Record& record, bool Record::*member, std::string_view name,
                        const std::vector<std::string_view>& found) const {
    ASSIGN_OR_RETURN(auto value, form_detail::ParseBool(name, found.back(), truth_));
    record.*member = value;
    return {};
  }
  errors::Status Assign(Record& record, std::vector<std::string> Record::*member, std::string_view,
                        const std::vector<std::string_view>& found) const {
    (record.*member).assign(found.begin(), found.end());
    return {};
  }

  std::vector<Field> fields_;
  std::vector<std::string> ignored_;
  TruthValues truth_;
};

}  // namespace http
