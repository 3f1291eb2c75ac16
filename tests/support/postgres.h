#pragma once

#include <string>

// Test support: the throwaway PostgreSQL cluster that the test suite starts (see tests/pg), and
// scratch databases inside it so that tests running in parallel never see each other's rows.
namespace support::pg {

struct Server {
  std::string host;
  std::string port;
  std::string user;
  std::string password;

  // A libpq keyword/value connection string for the given database.
  std::string Conninfo(const std::string& dbname) const;
};

// The suite's cluster. Aborts the test binary with a clear message when it is not available.
const Server& TestServer();

// A database created for one fixture and dropped (connections and all) when it goes away.
class ScratchDatabase {
 public:
  // with_schema: apply db/schema.sql of the source tree after creating it.
  explicit ScratchDatabase(bool with_schema = true);
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  const std::string& Name() const { return name_; }
  std::string Conninfo() const { return TestServer().Conninfo(name_); }

  // Runs SQL as the superuser in this database; aborts the test binary on failure.
  void Exec(const std::string& sql) const;
  // Runs a query and returns the first column of the first row ("" for NULL or no row).
  std::string QueryValue(const std::string& sql) const;

 private:
  std::string name_;
};

// Reads a whole file of the source tree (path relative to the repository root).
std::string ReadSourceFile(const std::string& relative_path);

}  // namespace support::pg
