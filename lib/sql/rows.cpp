#include "sql/rows.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <charconv>

#include "errors/propagate.h"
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

errors::Status Row::RejectNull(int column, std::string_view type_name) const {
  if (!PQgetisnull(result_, index_, column)) return {};
  return ScanError(result_, column, fmt::format("converting NULL to {} is unsupported", type_name));
}

errors::Status Row::Read(int column, std::int64_t& dest) const {
  RETURN_IF_ERROR(RejectNull(column, "int64"));
  std::string_view text(PQgetvalue(result_, index_, column),
                        static_cast<std::size_t>(PQgetlength(result_, index_, column)));
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), dest);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return ScanError(result_, column, "the value is not a 64-bit integer");
  }
  return {};
}

errors::Status Row::Read(int column, bool& dest) const {
  RETURN_IF_ERROR(RejectNull(column, "bool"));
  std::string_view text = PQgetvalue(result_, index_, column);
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
  dest.assign(PQgetvalue(result_, index_, column),
              static_cast<std::size_t>(PQgetlength(result_, index_, column)));
  return {};
}

errors::Status Row::Read(int column, NullableText& dest) const {
  if (PQgetisnull(result_, index_, column)) {
    dest = NullableText{};
    return {};
  }
  dest.Valid = true;
  return Read(column, dest.Text);
}

errors::Status Row::Read(int column, timeutil::ZonedTime& dest) const {
  RETURN_IF_ERROR(RejectNull(column, "time"));
  auto parsed = ParseTimestamp(PQgetvalue(result_, index_, column));
  if (!parsed) return ScanError(result_, column, "the value is not a representable point in time");
  dest = *parsed;
  return {};
}

std::size_t Rows::Size() const { return static_cast<std::size_t>(PQntuples(result_.get())); }

}  // namespace sql
