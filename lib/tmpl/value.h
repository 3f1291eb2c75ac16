#pragma once

#include <array>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "timeutil/zoned_time.h"

// The values templates see. A value is small and cheap to copy: texts, lists, maps and records are
// immutable and shared, so handing the same data to many renderings (the page cache keeps the data
// of public pages, not their text) copies nothing but reference counts.
namespace tmpl {

class Value;
class Map;
class Record;

// The kinds of the template language.
enum class Kind : std::uint8_t {
  kNothing,
  kBool,
  kInt,
  kText,
  kSafeHtml,  // text that skips escaping in element text (made by "noescape")
  kTime,
  kList,
  kMap,
  kRecord,
};

using List = std::vector<Value>;

class Value {
 public:
  // Nothing: prints as the empty text and is false.
  Value() = default;
  Value(std::nullptr_t) {}

  // Only a real bool becomes a boolean; pointers do not silently turn into one.
  template <std::same_as<bool> B>
  Value(B b) : data_(static_cast<bool>(b)) {}
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) Value(I i)
      : data_(static_cast<std::int64_t>(i)) {}

  Value(std::string text) : data_(Text{Shared(std::move(text))}) {}
  Value(std::string_view text) : Value(std::string(text)) {}
  Value(const char* text) : Value(std::string(text)) {}
  Value(timeutil::ZonedTime time) : data_(Time{time, false}) {}
  Value(List list);
  Value(Map map);
  Value(Record record);

  // Text marked as markup that is inserted without escaping in element text.
  static Value SafeHtml(std::string html);
  // Text values of several texts kept together in one allocation instead of one each: the
  // fields of one record of a list that may hold thousands. Each value keeps the whole block.
  template <std::size_t N>
  static std::array<Value, N> Texts(std::array<std::string, N> texts) {
    auto block = std::make_shared<const std::array<std::string, N>>(std::move(texts));
    std::array<Value, N> values;
    for (std::size_t i = 0; i < N; ++i) {
      const std::string& text = (*block)[i];
      values[i] = text.empty() ? Value(std::string())
                               : Value(Data(Text{SharedText{block, std::string_view(text)}}));
    }
    return values;
  }
  // A reading of the clock ("now"): a time like any other to the template, but the engine notes
  // where a rendering observes it (see ClockReads), so that the rendering's bytes can be reused
  // for as long as what it observed stays the same.
  static Value Now(timeutil::ZonedTime time) { return Value(Data(Time{time, true})); }
  bool FromClock() const {
    const Time* t = std::get_if<Time>(&data_);
    return t != nullptr && t->from_clock;
  }

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool IsNothing() const { return kind() == Kind::kNothing; }

  // Accessors. Each returns the empty form of its kind when the value is of another kind, so a
  // wrong guess is a wrong result, never undefined behaviour.
  bool AsBool() const;
  std::int64_t AsInt() const;
  std::string_view AsText() const {  // text or safe HTML
    if (const Text* t = std::get_if<Text>(&data_)) return t->s.view;
    if (const Html* h = std::get_if<Html>(&data_)) return h->s.view;
    return {};
  }
  timeutil::ZonedTime AsTime() const;
  const List& AsList() const;
  const Map& AsMap() const;
  const Record& AsRecord() const;

  // The truth of a condition: false, 0, nothing, the empty text, an empty list or map are false.
  bool Truth() const;

  // Deep equality of kind and content.
  friend bool operator==(const Value& a, const Value& b);

 private:
  friend class ValueAccess;
  // A shared immutable text, with its bytes' place kept beside the owner: reading a text (what
  // a page does most) then goes straight to the bytes, not through the string object first.
  // The owner is whatever keeps the bytes: their own string, or a block of several texts.
  struct SharedText {
    std::shared_ptr<const void> owner;
    std::string_view view;
  };
  static SharedText Shared(std::string text) {
    // Empty texts are common in page data (a missing picture, no teaser): they need no owner.
    if (text.empty()) return {nullptr, std::string_view("")};
    auto owner = std::make_shared<const std::string>(std::move(text));
    const std::string_view view(*owner);
    return {std::move(owner), view};
  }
  struct Text {
    SharedText s;
  };
  struct Html {
    SharedText s;
  };
  struct Time {
    timeutil::ZonedTime t;
    bool from_clock;
  };
  using Data = std::variant<std::monostate, bool, std::int64_t, Text, Html, Time,
                            std::shared_ptr<const List>, std::shared_ptr<const Map>,
                            std::shared_ptr<const Record>>;
  explicit Value(Data data) : data_(std::move(data)) {}

  // kind() is the alternative's index: the enumeration lists the alternatives in this order.
  template <Kind k, typename T>
  static constexpr bool kAt =
      std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(k), Data>, T>;
  static_assert(kAt<Kind::kNothing, std::monostate> && kAt<Kind::kBool, bool> &&
                kAt<Kind::kInt, std::int64_t> && kAt<Kind::kText, Text> &&
                kAt<Kind::kSafeHtml, Html> && kAt<Kind::kTime, Time> &&
                kAt<Kind::kList, std::shared_ptr<const List>> &&
                kAt<Kind::kMap, std::shared_ptr<const Map>> &&
                kAt<Kind::kRecord, std::shared_ptr<const Record>> &&
                std::variant_size_v<Data> == static_cast<std::size_t>(Kind::kRecord) + 1);

  Data data_;
};

// A map key: a text or an integer. Keys are ordered integers first, then texts, each ascending.
// The key is kept as a value, so ranging over a map hands the key to the template without a copy.
class MapKey {
 public:
  MapKey(std::string text) : key_(std::move(text)) {}
  MapKey(std::string_view text) : key_(text) {}
  MapKey(const char* text) : key_(text) {}
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, char>) MapKey(I i) : key_(i) {}

  bool IsInt() const { return key_.kind() == Kind::kInt; }
  std::int64_t AsInt() const { return key_.AsInt(); }
  std::string_view AsText() const { return key_.AsText(); }
  const Value& AsValue() const { return key_; }

  friend std::strong_ordering operator<=>(const MapKey& a, const MapKey& b) {
    if (a.IsInt() != b.IsInt())
      return a.IsInt() ? std::strong_ordering::less : std::strong_ordering::greater;
    if (a.IsInt()) return a.AsInt() <=> b.AsInt();
    return a.AsText().compare(b.AsText()) <=> 0;
  }
  friend bool operator==(const MapKey& a, const MapKey& b) { return (a <=> b) == 0; }

 private:
  Value key_;
};

// A map from texts or integers to values, iterated in ascending key order.
class Map {
 private:
  struct KeyLess {
    using is_transparent = void;
    bool operator()(const MapKey& a, const MapKey& b) const { return a < b; }
    bool operator()(const MapKey& a, std::string_view b) const {
      return a.IsInt() || a.AsText() < b;
    }
    bool operator()(std::string_view a, const MapKey& b) const {
      return !b.IsInt() && a < b.AsText();
    }
    bool operator()(const MapKey& a, std::int64_t b) const { return a.IsInt() && a.AsInt() < b; }
    bool operator()(std::int64_t a, const MapKey& b) const { return !b.IsInt() || a < b.AsInt(); }
  };
  using Entries = std::map<MapKey, Value, KeyLess>;

 public:
  Map() = default;
  Map(std::initializer_list<std::pair<const MapKey, Value>> entries) : entries_(entries) {}

  // Adds or replaces the value under key.
  Map& Set(MapKey key, Value value);
  // The value under key, or nullptr when absent.
  const Value* Find(std::string_view key) const;
  const Value* Find(std::int64_t key) const;

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  Entries::const_iterator begin() const { return entries_.begin(); }
  Entries::const_iterator end() const { return entries_.end(); }

  friend bool operator==(const Map&, const Map&) = default;

 private:
  Entries entries_;
};

// A record: named fields in declared order, looked up by name. A template reading a field the
// record does not have fails, which catches a misspelt field name at the first rendering.
class Record {
 public:
  using Field = std::pair<std::string, Value>;

  Record() = default;
  Record(std::initializer_list<Field> fields) : fields_(fields) {}
  explicit Record(std::vector<Field> fields) : fields_(std::move(fields)) {}

  // The field's value, or nullptr when the record has no such field.
  const Value* Find(std::string_view name) const;
  std::span<const Field> Fields() const { return fields_; }

  friend bool operator==(const Record&, const Record&) = default;

 private:
  std::vector<Field> fields_;
};

// The data of one page: a text-keyed map of values whose keys are the template's variable names.
// At the top of a rendering it is the template's dot.
class ViewData {
 public:
  ViewData() = default;
  ViewData(std::initializer_list<std::pair<std::string_view, Value>> entries) {
    for (const auto& [key, value] : entries) Set(std::string(key), value);
  }

  // Adds or replaces the value under key.
  ViewData& Set(std::string key, Value value) {
    map_.Set(MapKey(std::move(key)), std::move(value));
    return *this;
  }
  // The value under key, or nullptr when absent.
  const Value* Find(std::string_view key) const { return map_.Find(key); }
  // The value under key, or nothing when absent.
  const Value& Get(std::string_view key) const;
  bool Contains(std::string_view key) const { return Find(key) != nullptr; }

  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  const Map& AsMap() const { return map_; }

  friend bool operator==(const ViewData&, const ViewData&) = default;

 private:
  Map map_;
};

// Application records become template values through a function found by argument-dependent
// lookup next to the record's type:
//
//   namespace dto {
//   tmpl::Value ToTemplateValue(const ArticlePreview& a) {
//     return tmpl::Record{{"URL", a.URL}, {"Title", a.Title}, {"PublishTime", a.PublishTime}};
//   }
//   }
//   data.Set("articles", tmpl::ListOf(previews));
//
// A record handed over as an rvalue may give its texts to the value instead of having them
// copied, when it has an overload ToTemplateValue(Record&&); a list handed over as an rvalue hands
// each item over so.
template <class T>
concept Presentable = requires(const T& t) {
  { ToTemplateValue(t) } -> std::convertible_to<Value>;
};

template <class T>
requires Presentable<std::remove_cvref_t<T>> || std::convertible_to<T, Value> Value
ValueOf(T&& item) {
  if constexpr (Presentable<std::remove_cvref_t<T>>) {
    return ToTemplateValue(std::forward<T>(item));
  } else {
    return Value(std::forward<T>(item));
  }
}

// A list value of the items of a range, each converted with ValueOf. The items of a container
// handed over as an rvalue are moved from; a view (a span) never moves what it looks at.
template <class Range>
Value ListOf(Range&& items) {
  List list;
  if constexpr (requires { items.size(); }) list.reserve(items.size());
  for (auto&& item : items) {
    if constexpr (std::is_lvalue_reference_v<Range> || std::ranges::borrowed_range<Range>) {
      list.push_back(ValueOf(item));
    } else {
      list.push_back(ValueOf(std::move(item)));
    }
  }
  return Value(std::move(list));
}

}  // namespace tmpl
