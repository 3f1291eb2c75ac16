/*
 * Gives each fixture a database of its own inside the cluster that BLOG_TEST_PG points to. The
 * first call of TestServer parses the conninfo file, and later connections reuse that result.
 * ScratchDatabase creates and drops its database over a connection to the postgres database, and
 * opens a new connection for each Exec or QueryValue, so no session state carries over between
 * calls. A failed connection or statement aborts the process.
 */
#include "support/postgres.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

namespace support::pg {
namespace {

[[noreturn]] void Abort(const std::string& why) {
  std::fprintf(stderr, "postgres test support: %s\n", why.c_str());
  std::abort();
}

// Takes the first white-space separated pair that starts with the key and "=": for "port" in
// "host=/tmp port=5433" that is "5433". A value must hold no white space, and a missing key gives
// an empty string.
std::string Field(const std::string& conninfo, const std::string& key) {
  std::istringstream in(conninfo);
  std::string pair;
  while (in >> pair) {
    if (pair.rfind(key + "=", 0) == 0) return pair.substr(key.size() + 1);
  }
  return {};
}

struct ConnDeleter {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Conn = std::unique_ptr<PGconn, ConnDeleter>;
using Result = std::unique_ptr<PGresult, ResultDeleter>;

Conn Connect(const std::string& dbname) {
  Conn conn(PQconnectdb(TestServer().Conninfo(dbname).c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    Abort("cannot connect to " + dbname + ": " + PQerrorMessage(conn.get()));
  }
  return conn;
}

Result Run(PGconn* conn, const std::string& sql) {
  Result res(PQexec(conn, sql.c_str()));
  auto status = PQresultStatus(res.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    // The statement is cut to 200 characters because a whole schema file can come through here.
    Abort("statement failed: " + sql.substr(0, 200) + ": " + PQerrorMessage(conn));
  }
  return res;
}

}  // namespace

std::string Server::Conninfo(const std::string& dbname) const {
  return "host=" + host + " port=" + port + " user=" + user + " password=" + password +
         " dbname=" + dbname;
}

const Server& TestServer() {
  // Initialised once per process: changing BLOG_TEST_PG after the first call has no effect.
  static const Server server = [] {
    const char* path = std::getenv("BLOG_TEST_PG");
    if (path == nullptr || *path == '\0') {
      Abort("BLOG_TEST_PG is not set; run the tests through ctest, which starts the cluster");
    }
    std::ifstream in(path);
    std::string conninfo;
    if (!std::getline(in, conninfo)) Abort(std::string("cannot read ") + path);
    return Server{Field(conninfo, "host"), Field(conninfo, "port"), Field(conninfo, "user"),
                  Field(conninfo, "password")};
  }();
  return server;
}

ScratchDatabase::ScratchDatabase(bool with_schema) {
  static std::atomic<int> counter{0};
  std::random_device rd;
  // The pid separates test processes, the counter separates databases within one, and the random
  // part avoids a leftover from an earlier process with the same pid, as in t_4242_0_71533. Such a
  // name needs no quoting in SQL.
  name_ = "t_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" +
          std::to_string(rd() % 100000);
  Conn admin = Connect("postgres");
  Run(admin.get(), "CREATE DATABASE " + name_);
  if (with_schema) Exec(ReadSourceFile("db/schema.sql"));
}

ScratchDatabase::~ScratchDatabase() {
  Conn admin = Connect("postgres");
  // FORCE ends sessions that are still open, which would otherwise make the drop fail and abort
  // the process.
  Run(admin.get(), "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
}

void ScratchDatabase::Exec(const std::string& sql) const {
  Conn conn = Connect(name_);
  // PQexec accepts several statements in one string, which is how the schema file is applied.
  Run(conn.get(), sql);
}

std::string ScratchDatabase::QueryValue(const std::string& sql) const {
  Conn conn = Connect(name_);
  Result res = Run(conn.get(), sql);
  if (PQntuples(res.get()) == 0 || PQgetisnull(res.get(), 0, 0)) return {};
  return PQgetvalue(res.get(), 0, 0);
}

std::string ReadSourceFile(const std::string& relative_path) {
  const char* root = std::getenv("BLOG_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/" + relative_path;
  std::ifstream in(path, std::ios::binary);
  if (!in) Abort("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace support::pg
