/*
 * Builds the connection values for a database on the test server and opens pools on scratch
 * databases with them.
 */
#include "sql/testing/scratch_pool.h"

namespace sql::testing {

sql::ConnectParams ParamsFor(const std::string& dbname) {
  const support::pg::Server& server = support::pg::TestServer();
  return {server.user, server.password, dbname, server.host, server.port};
}

std::shared_ptr<sql::Pool> OpenPool(const support::pg::ScratchDatabase& db) {
  return sql::Pool::Open(ParamsFor(db.Name()));
}

}  // namespace sql::testing
