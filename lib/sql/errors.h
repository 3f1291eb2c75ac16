#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "errors/errors.h"

// Error kinds of the SQL layer. Every error the layer returns is an errors::Error whose code says
// which kind it is, so that callers decide by comparing codes, never by reading texts:
//
//   - errors of this layer itself carry a code of sql::Category() (an Errc value);
//   - errors the PostgreSQL server reported carry the server's SQLSTATE as a code of
//     sql::SqlStateCategory(), and their text is the client library's message, unchanged.
namespace sql {

enum class Errc {
  kNoRows = 1,  // a single-row read found no row
  kConnect,     // a new connection could not be opened (unreachable, refused, authentication)
  kExecute,     // the client library failed a statement without a server error (lost connection)
  kScan,        // a row value could not be read into its destination
  kParameter,   // a statement or parameter text the server could never receive (a NUL byte)
};

}  // namespace sql

template <>
struct std::is_error_code_enum<sql::Errc> : std::true_type {};

namespace sql {

const std::error_category& Category();
std::error_code make_error_code(Errc e);

// The distinguished "no row" error of single-row reads, recognised by code:
// `err.Is(sql::ErrNoRows)`. Its text is always kNoRowsText. (A constant of the enumeration rather
// than a std::error_code object, so that it is usable during static initialisation elsewhere.)
inline constexpr std::string_view kNoRowsText = "sql: no rows in result set";
inline constexpr Errc ErrNoRows = Errc::kNoRows;
errors::Error NoRowsError();

// SQLSTATE codes as std::error_code values: err.Is(sql::SqlStateCode("23505")) tells a unique
// violation. A text that is not five digits or upper-case letters gives an empty code.
const std::error_category& SqlStateCategory();
std::error_code SqlStateCode(std::string_view sqlstate);
// The SQLSTATE of a server error, or "" for errors that did not come from the server.
std::string SqlStateOf(const errors::Error& err);

}  // namespace sql
