/*
 * Wraps containers in shared immutable storage, reads a value back by kind, and gives values their
 * truth and equality. The accessors test the stored alternative and fall back to false, zero, a
 * default time or an empty container, so truth and equality switch on the kind and then call the
 * matching one. Equality recurses through containers down to the plain values. Lookups return
 * pointers into the container, valid only while it lives.
 */
#include "tmpl/value.h"

namespace tmpl {

Value::Value(List list) : data_(std::make_shared<const List>(std::move(list))) {}
Value::Value(Map map) : data_(std::make_shared<const Map>(std::move(map))) {}
Value::Value(Record record) : data_(std::make_shared<const Record>(std::move(record))) {}

Value Value::SafeHtml(std::string html) { return Value(Data(Html{Shared(std::move(html))})); }

bool Value::AsBool() const {
  const bool* b = std::get_if<bool>(&data_);
  return b != nullptr && *b;
}

std::int64_t Value::AsInt() const {
  const std::int64_t* i = std::get_if<std::int64_t>(&data_);
  return i != nullptr ? *i : 0;
}

timeutil::ZonedTime Value::AsTime() const {
  const Time* t = std::get_if<Time>(&data_);
  return t != nullptr ? t->t : timeutil::ZonedTime{};
}

const List& Value::AsList() const {
  // The result is a reference, so the empty list needs static storage: an automatic one would be
  // gone before the caller read it.
  static const List kEmpty;
  const auto* p = std::get_if<std::shared_ptr<const List>>(&data_);
  return p != nullptr ? **p : kEmpty;
}

const Map& Value::AsMap() const {
  static const Map kEmpty;
  const auto* p = std::get_if<std::shared_ptr<const Map>>(&data_);
  return p != nullptr ? **p : kEmpty;
}

const Record& Value::AsRecord() const {
  static const Record kEmpty;
  const auto* p = std::get_if<std::shared_ptr<const Record>>(&data_);
  return p != nullptr ? **p : kEmpty;
}

bool Value::Truth() const {
  switch (kind()) {
    case Kind::kNothing:
      return false;
    case Kind::kBool:
      return AsBool();
    case Kind::kInt:
      return AsInt() != 0;
    case Kind::kText:
    case Kind::kSafeHtml:
      return !AsText().empty();
    case Kind::kTime:
    case Kind::kRecord:
      return true;
    case Kind::kList:
      return !AsList().empty();
    case Kind::kMap:
      return !AsMap().empty();
  }
  return false;
}

bool operator==(const Value& a, const Value& b) {
  // Safe HTML and plain text differ here even with the same bytes; below this line both sides hold
  // the same alternative.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::kNothing:
      return true;
    case Kind::kBool:
      return a.AsBool() == b.AsBool();
    case Kind::kInt:
      return a.AsInt() == b.AsInt();
    case Kind::kText:
    case Kind::kSafeHtml:
      return a.AsText() == b.AsText();
    case Kind::kTime:
      // Whether a time came from the clock does not count: Now(t) equals Value(t).
      return a.AsTime() == b.AsTime();
    case Kind::kList:
      return a.AsList() == b.AsList();
    case Kind::kMap:
      return a.AsMap() == b.AsMap();
    case Kind::kRecord:
      return a.AsRecord() == b.AsRecord();
  }
  return false;
}

Map& Map::Set(MapKey key, Value value) {
  entries_.insert_or_assign(std::move(key), std::move(value));
  return *this;
}

const Value* Map::Find(std::string_view key) const {
  // KeyLess compares stored keys with the bare text, so the lookup builds no MapKey.
  auto it = entries_.find(key);
  return it != entries_.end() ? &it->second : nullptr;
}

const Value* Map::Find(std::int64_t key) const {
  auto it = entries_.find(key);
  return it != entries_.end() ? &it->second : nullptr;
}

const Value* Record::Find(std::string_view name) const {
  // Linear, in declared order: with a repeated name the first field wins.
  for (const Field& field : fields_) {
    if (field.first == name) return &field.second;
  }
  return nullptr;
}

const Value& ViewData::Get(std::string_view key) const {
  static const Value kNothing;
  const Value* v = Find(key);
  return v != nullptr ? *v : kNothing;
}

}  // namespace tmpl
