#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "sql/pool.h"

// Test support: records every statement a pool hands to the client library.
namespace sql::testing {

struct SentStatement {
  std::string text;
  sql::Params params;

  friend bool operator==(const SentStatement&, const SentStatement&) = default;
  friend std::ostream& operator<<(std::ostream& out, const SentStatement& s) {
    out << '"' << s.text << "\" with (";
    for (std::size_t i = 0; i < s.params.size(); ++i) {
      if (i > 0) out << ", ";
      if (s.params[i].IsNull()) {
        out << "NULL";
      } else {
        out << '\'' << s.params[i].Text() << '\'';
      }
    }
    return out << ')';
  }
};

class StatementLog {
 public:
  // Starts recording the pool's statements; the log must outlive the pool's use.
  explicit StatementLog(sql::Pool& pool) {
    pool.SetStatementHook([this](std::string_view text, const sql::Params& params) {
      std::lock_guard lock(mu_);
      sent_.push_back({std::string(text), params});
    });
  }

  // The statements recorded since the last call, in the order they were sent.
  std::vector<SentStatement> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(sent_, {});
  }

 private:
  std::mutex mu_;
  std::vector<SentStatement> sent_;
};

// One call of a table of statement checks: running `call` must send exactly `sent`.
struct SendsCase {
  const char* name;
  std::function<void()> call;
  SentStatement sent;
};

// Runs each call in turn and checks that it sent its one statement and nothing else.
inline void ExpectEachSends(StatementLog& log, const std::vector<SendsCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.Take();
    c.call();
    EXPECT_THAT(log.Take(), ::testing::ElementsAre(c.sent));
  }
}

}  // namespace sql::testing
