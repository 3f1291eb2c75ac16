#pragma once

#include <memory>

// Owning handles for the client library's objects; nothing in this layer frees them by hand.
// Declared without the client library's header so that the public headers stay free of it.
struct pg_conn;
struct pg_result;

namespace sql {

struct ConnectionDeleter {
  void operator()(pg_conn* conn) const;
};
struct ResultDeleter {
  void operator()(pg_result* result) const;
};

using ConnectionHandle = std::unique_ptr<pg_conn, ConnectionDeleter>;
using ResultHandle = std::unique_ptr<pg_result, ResultDeleter>;

}  // namespace sql
