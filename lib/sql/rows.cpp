/*
 * Turns the columns of a libpq result into typed C++ values, or into errors of code kScan.
 * Row::Scan in the header checks the column count and then calls one Read overload per
 * destination, left to right, until one fails. The integer, bool and time overloads reject NULL,
 * try the binary form if the column arrived in it, and otherwise parse what TextForm returns, so
 * text and binary results share one parsing path. Views from Bytes point into the result, which
 * Rows owns.
 */
#include "sql/rows.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <charconv>

#include "errors/propagate.h"
#include "sql/binary_values.h"
#include "sql/errors.h"
#include "sql/time_text.h"

namespace sql {

void ConnectionDeleter::operator()(pg_conn* conn) const { PQfinish(conn); }
void ResultDeleter::operator()(pg_result* result) const { PQclear(result); }

namespace {

errors::Status ScanError(const pg_result* result, int column, std::string_view problem) {
  return errors::Fail(
      errors::Error(make_error_code(Errc::kScan),
                    fmt::format("sql: Scan error on column index {}, name \"{}\": {}", column,
                                PQfname(result, column), problem)));
}

}  // namespace

errors::Status Row::CheckColumnCount(std::size_t destinations) const {
  auto columns = static_cast<std::size_t>(PQnfields(result_));
  if (columns == destinations) return {};
  return errors::Fail(
      errors::Error(make_error_code(Errc::kScan),
                    fmt::format("sql: expected {} destination arguments in Scan, not {}", columns,
                                destinations)));
}

// libpq hands out an empty value for NULL, so without this check a string destination would take
// NULL for ''.
errors::Status Row::RejectNull(int column, std::string_view type_name) const {
  if (!PQgetisnull(result_, index_, column)) return {};
  return ScanError(result_, column, fmt::format("converting NULL to {} is unsupported", type_name));
}

bool Row::IsBinary(int column) const { return PQfformat(result_, column) == 1; }

std::string_view Row::Bytes(int column) const {
  return {PQgetvalue(result_, index_, column),
          static_cast<std::size_t>(PQgetlength(result_, index_, column))};
}

// The view points into the result or into scratch, so scratch must outlive it and stay unchanged
// while it is in use.
std::string_view Row::TextForm(int column, std::string& scratch) const {
  if (!IsBinary(column)) return Bytes(column);
  const unsigned type = PQftype(result_, column);
  if (BinaryIsText(type)) return Bytes(column);
  scratch = BinaryAsText(type, Bytes(column));
  return scratch;
}

errors::Status Row::Read(int column, std::int64_t& dest) const {
  RETURN_IF_ERROR(RejectNull(column, "int64"));
  if (IsBinary(column)) {
    if (auto value = BinaryInteger(PQftype(result_, column), Bytes(column))) {
      dest = *value;
      return {};
    }
  }
  std::string scratch;
  std::string_view text = TextForm(column, scratch);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), dest);
  // from_chars stops at the first character it cannot use, so the end has to be checked too: "1.5"
  // parses as 1, stops at the dot and is rejected here.
  if (ec != std::errc() || end != text.data() + text.size()) {
    return ScanError(result_, column, "the value is not a 64-bit integer");
  }
  return {};
}

errors::Status Row::Read(int column, bool& dest) const {
  RETURN_IF_ERROR(RejectNull(column, "bool"));
  if (IsBinary(column) && PQftype(result_, column) == type_oid::kBool) {
    if (auto value = BinaryBool(Bytes(column))) {
      dest = *value;
      return {};
    }
  }
  std::string scratch;
  // Up to the first NUL, as the text form of every type is.
  std::string_view text = TextForm(column, scratch).data();
  if (text == "t" || text == "true") {
    dest = true;
  } else if (text == "f" || text == "false") {
    dest = false;
  } else {
    return ScanError(result_, column, "the value is not a boolean");
  }
  return {};
}

errors::Status Row::Read(int column, std::string& dest) const {
  RETURN_IF_ERROR(RejectNull(column, "string"));
  std::string scratch;
  dest.assign(TextForm(column, scratch));
  return {};
}

errors::Status Row::Read(int column, NullableText& dest) const {
  if (PQgetisnull(result_, index_, column)) {
    // Replaces the whole value, so text from an earlier read does not survive next to a false
    // Valid.
    dest = NullableText{};
    return {};
  }
  dest.Valid = true;
  return Read(column, dest.Text);
}

errors::Status Row::Read(int column, timeutil::ZonedTime& dest) const {
  RETURN_IF_ERROR(RejectNull(column, "time"));
  if (IsBinary(column) && PQftype(result_, column) == type_oid::kTimestamp) {
    if (auto value = BinaryTimestamp(Bytes(column))) {
      dest = *value;
      return {};
    }
  }
  std::string scratch;
  // Columns of other types get here too: a text column holding '2024-03-05 13:45:10' reads as that
  // time with offset 0.
  auto parsed = ParseTimestamp(TextForm(column, scratch).data());
  if (!parsed) return ScanError(result_, column, "the value is not a representable point in time");
  dest = *parsed;
  return {};
}

std::size_t Rows::Size() const { return static_cast<std::size_t>(PQntuples(result_.get())); }

// Judges by column 0 alone; a result without columns counts as text.
bool Rows::InBinary() const {
  return PQnfields(result_.get()) > 0 && PQfformat(result_.get(), 0) == 1;
}

}  // namespace sql
