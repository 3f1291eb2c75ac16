/*
 * Checks that two scratch databases alive at the same time are separate: a table created in one is
 * missing from the other's catalog.
 */
#include "support/postgres.h"

#include <gtest/gtest.h>

namespace {

TEST(ScratchDatabaseTest, EachFixtureGetsItsOwnEmptyDatabase) {
  support::pg::ScratchDatabase a(false), b(false);
  EXPECT_NE(a.Name(), b.Name());
  a.Exec("CREATE TABLE only_in_a (x int)");
  EXPECT_EQ(a.QueryValue("SELECT count(*) FROM pg_tables WHERE tablename = 'only_in_a'"), "1");
  EXPECT_EQ(b.QueryValue("SELECT count(*) FROM pg_tables WHERE tablename = 'only_in_a'"), "0");
}

}  // namespace
