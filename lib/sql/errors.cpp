/*
 * Defines the two error categories of the SQL layer and the conversions between codes and texts.
 * SqlStateCode packs a five-character SQLSTATE into an int, and StateCategory::message unpacks it
 * again, so SqlStateOf can recover the state from the code alone. The two directions must change
 * together.
 */
#include "sql/errors.h"

namespace sql {
namespace {

class SqlCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "sql"; }
  std::string message(int value) const override {
    switch (static_cast<Errc>(value)) {
      case Errc::kNoRows:
        return std::string(kNoRowsText);
      case Errc::kConnect:
        return "cannot connect to the database";
      case Errc::kExecute:
        return "statement failed in the database client";
      case Errc::kScan:
        return "cannot read a row value";
      case Errc::kParameter:
        return "statement or parameter the database cannot receive";
    }
    return "unknown sql error";
  }
};

// A SQLSTATE is five characters of [0-9A-Z]; read as a base-36 number it fits an int. The value
// is shifted by one so that no state maps to 0, which std::error_code reserves for "no error".
constexpr int kSqlStateLength = 5;
constexpr int kBase = 36;

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

class StateCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "sqlstate"; }
  std::string message(int value) const override {
    // Digits come out last first, so the string is filled from its end; leading zeros of the state
    // are kept.
    std::string state(kSqlStateLength, '0');
    int rest = value - 1;
    for (int i = kSqlStateLength - 1; i >= 0; --i) {
      int digit = rest % kBase;
      state[i] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10);
      rest /= kBase;
    }
    return state;
  }
};

}  // namespace

const std::error_category& Category() {
  // Error categories compare by address, so the whole program has to share this one object.
  static const SqlCategory category;
  return category;
}

std::error_code make_error_code(Errc e) { return {static_cast<int>(e), Category()}; }

errors::Error NoRowsError() { return errors::Error(ErrNoRows, std::string(kNoRowsText)); }

const std::error_category& SqlStateCategory() {
  static const StateCategory category;
  return category;
}

std::error_code SqlStateCode(std::string_view sqlstate) {
  if (sqlstate.size() != kSqlStateLength) return {};
  int value = 0;
  for (char c : sqlstate) {
    int digit = DigitValue(c);
    if (digit < 0) return {};
    // "23505" grows as 2, 75, 2705, 97380, 3505685 and is returned as 3505686. The largest state,
    // "ZZZZZ", gives 60,466,176 after the shift.
    value = value * kBase + digit;
  }
  return {value + 1, SqlStateCategory()};
}

std::string SqlStateOf(const errors::Error& err) {
  // Checked first because another category's message would be ordinary text, not a state.
  if (err.Code().category() != SqlStateCategory()) return {};
  return err.Code().message();
}

}  // namespace sql
