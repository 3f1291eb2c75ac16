#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sql/nullable_text.h"
#include "timeutil/zoned_time.h"

// One statement parameter. Parameters travel as text with no declared type, so the server takes
// each one's type from its place in the statement; this class only decides the text (or NULL)
// that represents a value.
namespace sql {

class Param {
 public:
  Param(std::nullopt_t) {}  // NULL
  Param(std::string text) : text_(std::move(text)) {}
  Param(std::string_view text) : text_(std::string(text)) {}
  Param(const char* text) : text_(std::string(text)) {}
  Param(const NullableText& value) {
    if (value.Valid) text_ = value.Text;
  }
  Param(bool value) : text_(value ? "true" : "false") {}
  // Every integer type in decimal. (A template so that int, long and std::int64_t all choose it
  // over bool.)
  template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
      Param(I value)
      : text_(std::to_string(value)) {}
  // A point in time, as local time with its own UTC offset ("2024-03-05 00:00:00+00:00").
  Param(const timeutil::ZonedTime& value);

  bool IsNull() const { return !text_.has_value(); }
  // The text sent to the server; only meaningful when !IsNull().
  const std::string& Text() const { return *text_; }

  friend bool operator==(const Param&, const Param&) = default;

 private:
  std::optional<std::string> text_;
};

using Params = std::vector<Param>;

}  // namespace sql
