#pragma once

#include <memory>
#include <string>

#include "sql/pool.h"
#include "support/postgres.h"

// Test support: pools over the suite's throwaway cluster.
namespace sql::testing {

// Connection values of the suite's superuser for the named database.
sql::ConnectParams ParamsFor(const std::string& dbname);

// A new pool, with default settings, on a scratch database.
std::shared_ptr<sql::Pool> OpenPool(const support::pg::ScratchDatabase& db);

}  // namespace sql::testing
