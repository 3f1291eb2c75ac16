/*
 * Runs real statements through a pool on a scratch database and checks what comes back through
 * Row::Scan and Rows::Collect. The tests cover each destination type, the error for NULL and for
 * values that do not fit, parameters sent to the server and read back, and time zone offsets. The
 * last test runs each statement twice on one connection, to compare a text result with a binary
 * one. Its helpers Outcome and EveryOutcome reduce a row to strings, so that values and error
 * texts can be compared alike.
 */
#include "sql/rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "sql/pool.h"
#include "sql/testing/scratch_pool.h"
#include "support/postgres.h"

namespace {

using namespace std::chrono;
using ::testing::HasSubstr;

// The pool is built from the database, so db_ has to be declared first. Members are destroyed in
// reverse order, which also lets go of the pool before the database.
class RowsTest : public ::testing::Test {
 protected:
  support::pg::ScratchDatabase db_{false};
  std::shared_ptr<sql::Pool> pool_ = sql::testing::OpenPool(db_);
};

TEST_F(RowsTest, ScansEachKindOfColumnInSelectOrder) {
  std::int64_t number = 0;
  bool flag = false;
  std::string text;
  // absent starts out filled, so a read that merely left it alone on NULL would fail the check
  // below.
  sql::NullableText present, absent{"stale", true}, empty;
  timeutil::ZonedTime when;
  auto read = pool_->QueryRow(
      "SELECT 9223372036854775807::bigint, true, 'plain', 'given', NULL::text, ''::text, "
      "'2024-03-05 13:45:10.5'::timestamp",
      {}, number, flag, text, present, absent, empty, when);
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  // The largest int64, which shows that the whole range gets through.
  EXPECT_EQ(number, 9223372036854775807);
  EXPECT_TRUE(flag);
  EXPECT_EQ(text, "plain");
  EXPECT_EQ(present, (sql::NullableText{"given", true}));
  EXPECT_EQ(absent, sql::NullableText{});  // NULL: invalid, and its text emptied
  // An empty string is a value: Valid stays true, unlike for NULL.
  EXPECT_EQ(empty, (sql::NullableText{"", true}));
  EXPECT_EQ(when.instant, sys_days{2024y / 3 / 5} + 13h + 45min + 10s + 500ms);
  EXPECT_EQ(when.offset, 0s);
}

TEST_F(RowsTest, NullIntoANonNullableDestinationIsAReadError) {
  struct Case {
    const char* column;
    // Scan picks its Read overload from the destination's static type, so each case brings its own
    // lambda with a variable of that type.
    std::function<errors::Status(const sql::Row&)> scan;
    const char* type_name;
  } cases[] = {
      {"NULL::bigint",
       [](const sql::Row& r) {
         std::int64_t v;
         return r.Scan(v);
       },
       "int64"},
      {"NULL::bool",
       [](const sql::Row& r) {
         bool v;
         return r.Scan(v);
       },
       "bool"},
      {"NULL::text",
       [](const sql::Row& r) {
         std::string v;
         return r.Scan(v);
       },
       "string"},
      {"NULL::timestamp",
       [](const sql::Row& r) {
         timeutil::ZonedTime v;
         return r.Scan(v);
       },
       "time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column);
    auto rows = pool_->Query(std::string("SELECT ") + c.column + " AS v");
    ASSERT_TRUE(rows.has_value());
    // The Row only points into the result, so rows has to stay alive while scan runs.
    auto read = c.scan((*rows)[0]);
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().Is(sql::Errc::kScan));
    // The whole message is compared: the index counts from 0 and the name is the alias given in
    // the statement.
    EXPECT_EQ(read.error().Text(), std::string("sql: Scan error on column index 0, name \"v\": "
                                               "converting NULL to ") +
                                       c.type_name + " is unsupported");
  }
}

TEST_F(RowsTest, ValuesTheDestinationCannotHoldAreReadErrors) {
  struct Case {
    const char* statement;
    std::function<errors::Status(sql::Pool&, const char*)> scan;
  } cases[] = {
      {"SELECT 9223372036854775808::numeric",
       [](sql::Pool& p, const char* s) {
         // One more than the largest int64: the digits are well formed, but from_chars reports
         // them as out of range.
         std::int64_t v;
         return p.QueryRow(s, {}, v);
       }},
      {"SELECT 'yes'::text",
       [](sql::Pool& p, const char* s) {
         // Only t, true, f and false are read as booleans, so 'yes' is refused although it is a
         // sensible word.
         bool v;
         return p.QueryRow(s, {}, v);
       }},
      {"SELECT 'infinity'::timestamp",
       [](sql::Pool& p, const char* s) {
         // The server accepts infinity as a timestamp, but no ZonedTime is produced for it.
         timeutil::ZonedTime v;
         return p.QueryRow(s, {}, v);
       }},
      {"SELECT 1, 2",  // two columns, one destination
       [](sql::Pool& p, const char* s) {
         // The column count is checked before any column is read, so this fails even though the
         // first value would fit.
         std::int64_t v;
         return p.QueryRow(s, {}, v);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    auto read = c.scan(*pool_, c.statement);
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().Is(sql::Errc::kScan)) << read.error().Text();
  }
}

TEST_F(RowsTest, ListFailsAsAWholeWhenOneRowCannotBeRead) {
  // The NULL sits in the middle, so 'a' has already been read when the second row fails, and it
  // must not come back.
  auto rows = pool_->Query("SELECT * FROM (VALUES ('a'), (NULL), ('c')) AS t(v)");
  ASSERT_TRUE(rows.has_value());
  // Captures rows by reference, so the same lambda reads the new result once rows is assigned
  // again below.
  auto read_all = [&] {
    return rows->Collect<std::string>(
        [](const sql::Row& row, std::string& out) { return row.Scan(out); });
  };
  auto list = read_all();
  ASSERT_FALSE(list.has_value());
  EXPECT_THAT(list.error().Text(), HasSubstr("converting NULL to string"));

  auto good = pool_->Query("SELECT * FROM (VALUES ('a'), ('b')) AS t(v)");
  ASSERT_TRUE(good.has_value());
  rows = std::move(good);
  EXPECT_EQ(read_all(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(RowsTest, ParametersTakeTheirTypeFromTheStatementAndNullsArriveAsNull) {
  ASSERT_TRUE(
      pool_->Exec("CREATE TABLE typed (n bigint, b boolean, t text, ts timestamp, "
                  "tz timestamptz, maybe text)"));
  auto insert = pool_->Exec("INSERT INTO typed VALUES ($1, $2, $3, $4, $5, $6)",
                            {std::int64_t{-42}, false, "x", timeutil::MidnightUtc(2024, 3, 5),
                             timeutil::MidnightUtc(2024, 3, 5), sql::NullableText{}});
  ASSERT_TRUE(insert.has_value()) << insert.error().Text();
  ASSERT_TRUE(pool_->Exec("INSERT INTO typed (maybe) VALUES ($1)", {std::nullopt}));
  // Both ways of passing a null are counted: the empty NullableText of the first insert and the
  // std::nullopt of the second.
  EXPECT_EQ(db_.QueryValue("SELECT count(*) FROM typed WHERE maybe IS NULL"), "2");
  // The second row filled only maybe, so n IS NOT NULL leaves the first one. Its columns are
  // joined into one text: -42, false, x and the timestamp.
  EXPECT_EQ(db_.QueryValue("SELECT n::text || b::text || t || ts::text FROM typed WHERE n IS NOT "
                           "NULL"),
            "-42falsex2024-03-05 00:00:00");
}

TEST_F(RowsTest, PointsInTimeKeepTheOffsetTheServerDelivered) {
  // New sessions in this database use a zone half an hour off the hour.
  db_.Exec("ALTER DATABASE " + db_.Name() + " SET timezone TO 'Asia/Kolkata'");
  timeutil::ZonedTime plain, zoned;
  auto read = pool_->QueryRow(
      "SELECT '2024-03-05 23:00:00'::timestamp, '2024-03-05 23:00:00+00'::timestamptz", {}, plain,
      zoned);
  ASSERT_TRUE(read.has_value()) << read.error().Text();
  EXPECT_EQ(plain.offset, 0s);
  EXPECT_EQ(plain.Local().day, 5);
  // 23:00 UTC plus 5:30 is 04:30 on the 6th, so the instant stays on the 5th while the local day
  // moves on.
  EXPECT_EQ(zoned.offset, 5h + 30min);
  EXPECT_EQ(zoned.instant, sys_days{2024y / 3 / 5} + 23h);
  EXPECT_EQ(zoned.Local().day, 6);  // already the next day in that zone
}

TEST_F(RowsTest, WrittenPointsInTimeReadBack) {
  ASSERT_TRUE(pool_->Exec("CREATE TABLE times (ts timestamp, tz timestamptz)"));
  // Three hours east: the local part goes into the plain column, the moment into the zoned one.
  timeutil::ZonedTime moment{sys_days{2024y / 3 / 5} + 21h + 15min + 1us, 3h};
  ASSERT_TRUE(pool_->Exec("INSERT INTO times VALUES ($1, $2)", {moment, moment}));
  timeutil::ZonedTime plain, zoned;
  ASSERT_TRUE(pool_->QueryRow("SELECT ts, tz FROM times", {}, plain, zoned));
  // The moment is 21:15 UTC, or 00:15 on the 6th three hours east. The plain column drops the
  // offset and keeps 00:15, which reads back as UTC and so lies three hours later. The extra
  // microsecond shows that the full precision is kept.
  EXPECT_EQ(plain.instant, moment.instant + 3h);
  // Only the instant is compared: the offset read back is that of the session, not the 3h that was
  // written.
  EXPECT_EQ(zoned.instant, moment.instant);
}

TEST_F(RowsTest, TextOfAnyBytesTravelsAsData) {
  ASSERT_TRUE(pool_->Exec("CREATE TABLE texts (v text)"));
  for (const std::string value : {"it's", "\"quoted\"", "back\\slash", "semi; DROP TABLE texts; --",
                                  "$1", "Привет, мир", "line\nbreak\ttab", ""}) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(pool_->Exec("INSERT INTO texts VALUES ($1)", {value}));
    std::string back;
    // The value travels as a parameter twice, in the insert and in the comparison, so a change on
    // either way would lose the row or alter back.
    ASSERT_TRUE(pool_->QueryRow("SELECT v FROM texts WHERE v = $1", {value}, back));
    EXPECT_EQ(back, value);
  }
  // One row for each of the eight values, which also shows that the DROP TABLE text was stored and
  // not run.
  EXPECT_EQ(db_.QueryValue("SELECT count(*) FROM texts"), "8");
}

// What a scan gives, as one comparable text: the value read, or the error's text.
template <class Dest>
std::string Outcome(const sql::Row& row) {
  Dest dest{};
  auto read = row.Scan(dest);
  // The error's text is part of the outcome, so both formats must also fail with the same message.
  if (!read) return "error: " + read.error().Text();
  if constexpr (std::is_same_v<Dest, sql::NullableText>) {
    // The prefix keeps a NULL apart from a column holding the word null, which gives "text null".
    return dest.Valid ? "text " + dest.Text : "null";
  } else if constexpr (std::is_same_v<Dest, timeutil::ZonedTime>) {
    return "time " + std::to_string(dest.instant.time_since_epoch().count()) + " " +
           std::to_string(dest.offset.count());
  } else if constexpr (std::is_same_v<Dest, std::string>) {
    return "text " + dest;
  } else {
    // Serves int64 and bool; a bool prints as 1 or 0.
    return "value " + std::to_string(dest);
  }
}

// Most pairs of column and destination do not match by type, and that is the point: '42'::text
// into an int64 gives 42, while 'plain' gives an error, and both formats must agree on it.
std::vector<std::string> EveryOutcome(const sql::Row& row) {
  return {Outcome<std::int64_t>(row), Outcome<bool>(row), Outcome<std::string>(row),
          Outcome<sql::NullableText>(row), Outcome<timeutil::ZonedTime>(row)};
}

// A prepared statement's results come in binary from its second run on a connection (the first
// one, in text, tells the column types). Every value must read the same both ways, into every
// kind of destination, errors included: the binary reader falls back to the text form for what
// it does not take directly.
TEST_F(RowsTest, ValuesReadTheSameFromTextAndBinaryResults) {
  pool_->SetMaxOpenConns(1);  // both runs on the same connection
  // The list leans on edges: ends of integer ranges, text that looks like another type, moments
  // before 1970 and before Christ, the years on both sides of std::chrono::year's maximum of
  // 32767, and the infinities.
  const char* values[] = {
      "0::int2",
      "(-32768)::int2",
      "2147483647::int4",
      "(-2147483648)::int4",
      "(-9223372036854775808)::int8",
      "9223372036854775807::int8",
      "NULL::int8",
      "true",
      "false",
      "'plain'::text",
      "''::text",
      "'Привет'::varchar",
      "'42'::text",
      "'t'::text",
      "'2024-03-05 13:45:10'::text",
      "'2024-03-05 13:45:10.25'::timestamp",
      "'2024-03-05 13:45:10.000001'::timestamp",
      "'1969-12-31 23:59:59.5'::timestamp",
      "'0001-01-01 00:00:00'::timestamp",
      "'9999-12-31 23:59:59.999999'::timestamp",
      "'10000-01-01 00:00:00'::timestamp",
      "'32767-12-31 12:00:00'::timestamp",
      "'32768-01-01 00:00:00'::timestamp",
      "'294276-12-31 23:59:59.999999'::timestamp",
      "'0044-03-15 12:30:00 BC'::timestamp",
      "'4713-01-01 00:00:00 BC'::timestamp",
      "'infinity'::timestamp",
      "'-infinity'::timestamp",
      "NULL::timestamp",
  };
  for (const char* value : values) {
    SCOPED_TRACE(value);
    const std::string statement = std::string("SELECT ") + value + " AS v";
    // The order matters: the first run of a statement gives the text result and the second, with
    // exactly the same text, the binary one.
    auto text = pool_->Query(statement);
    auto binary = pool_->Query(statement);
    ASSERT_TRUE(text.has_value() && binary.has_value());
    // Without these two checks both results could arrive in the same format and the comparison
    // would prove nothing.
    EXPECT_FALSE(text->InBinary());
    EXPECT_TRUE(binary->InBinary());
    EXPECT_EQ(EveryOutcome((*binary)[0]), EveryOutcome((*text)[0]));
  }

  // Types whose binary form is not read stay in text: a moment with time zone (its text carries
  // the session's offset), a number, a document.
  for (const char* statement :
       {"SELECT now()", "SELECT 1.5::numeric", "SELECT '{}'::json", "SELECT 1::bigint, now()"}) {
    SCOPED_TRACE(statement);
    // The second run is the one that could switch to binary. In the last statement column 0 is a
    // bigint, so InBinary being false there shows that now() keeps its neighbour in text as well.
    for (int run = 0; run < 2; ++run) {
      auto rows = pool_->Query(statement);
      ASSERT_TRUE(rows.has_value());
      EXPECT_FALSE(rows->InBinary());
    }
  }
}

}  // namespace
