#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/errors.h"
#include "errors/propagate.h"
#include "sql/nullable_text.h"
#include "sql/pg_handles.h"
#include "timeutil/zoned_time.h"

// Rows of a statement's result, read into typed destinations.
namespace sql {

// One row of a Rows; valid while the Rows it came from lives.
class Row {
 public:
  // Reads the row's columns, in the order of the SELECT list, into the destinations: as many
  // destinations as columns, each one std::int64_t, bool, std::string, NullableText or
  // timeutil::ZonedTime. NULL is accepted only by NullableText; anywhere else it is an error of
  // code Errc::kScan, as is a value its destination cannot hold. On error the destinations are
  // left partly written.
  template <class... Dest>
  errors::Status Scan(Dest&... dest) const {
    RETURN_IF_ERROR(CheckColumnCount(sizeof...(Dest)));
    int column = 0;
    errors::Status status;
    ((status = Read(column++, dest)) && ...);
    return status;
  }

 private:
  friend class Rows;
  Row(const pg_result* result, int index) : result_(result), index_(index) {}

  errors::Status CheckColumnCount(std::size_t destinations) const;
  errors::Status RejectNull(int column, std::string_view type_name) const;
  // Columns of a result read in binary (see sql/binary_values.h) give the same values and errors
  // as in text: a destination that does not take the binary form reads the text form.
  bool IsBinary(int column) const;
  std::string_view Bytes(int column) const;
  // The column's value as the server's text form; scratch holds it when it had to be made.
  std::string_view TextForm(int column, std::string& scratch) const;
  errors::Status Read(int column, std::int64_t& dest) const;
  errors::Status Read(int column, bool& dest) const;
  errors::Status Read(int column, std::string& dest) const;
  errors::Status Read(int column, NullableText& dest) const;
  errors::Status Read(int column, timeutil::ZonedTime& dest) const;

  const pg_result* result_;
  int index_;
};

// The whole result of a statement, held in memory: the connection that produced it has already
// gone back to the pool.
class Rows {
 public:
  std::size_t Size() const;
  bool Empty() const { return Size() == 0; }
  // Whether the result arrived in the binary format (see sql/binary_values.h). A diagnosis aid:
  // the rows read the same either way.
  bool InBinary() const;
  Row operator[](std::size_t index) const { return Row(result_.get(), static_cast<int>(index)); }

  // Reads every row into a new T with fill(const Row&, T&) -> errors::Status. The first row that
  // fails fails the whole list: no partial list comes back.
  template <class T, class Fill>
  errors::Result<std::vector<T>> Collect(Fill&& fill) const {
    std::vector<T> out;
    out.reserve(Size());
    for (std::size_t i = 0; i < Size(); ++i) {
      T record{};
      RETURN_IF_ERROR(fill((*this)[i], record));
      out.push_back(std::move(record));
    }
    return out;
  }

 private:
  friend class Pool;
  explicit Rows(ResultHandle result) : result_(std::move(result)) {}

  ResultHandle result_;
};

}  // namespace sql
