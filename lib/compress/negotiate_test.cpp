#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "compress/compress.h"

namespace {

using compress::Coding;

TEST(Negotiate, ChoosesTheCodingTheFieldPrefers) {
  const struct {
    std::string field;
    Coding expected;
  } cases[] = {
      // Absent, empty, or only what we do not produce.
      {"", Coding::kIdentity},
      {" \t ", Coding::kIdentity},
      {",, ,", Coding::kIdentity},
      {"deflate, compress, zstd", Coding::kIdentity},
      {"identity", Coding::kIdentity},
      // One coding, any case, blanks around elements and weights.
      {"gzip", Coding::kGzip},
      {"GZip", Coding::kGzip},
      {"x-gzip", Coding::kGzip},
      {"br", Coding::kBrotli},
      {"BR", Coding::kBrotli},
      {"  gzip\t", Coding::kGzip},
      {"gzip ; q=0.5", Coding::kGzip},
      {"gzip;Q=1", Coding::kGzip},
      // Browsers' fields: brotli over gzip at an equal q, whatever the order.
      {"gzip, deflate, br", Coding::kBrotli},
      {"gzip, deflate, br, zstd", Coding::kBrotli},
      {"br;q=1.0, gzip;q=0.8, *;q=0.1", Coding::kBrotli},
      // The higher q wins; q=0 excludes.
      {"br;q=0.5, gzip", Coding::kGzip},
      {"gzip;q=0.999, br;q=1.000", Coding::kBrotli},
      {"br;q=0, gzip", Coding::kGzip},
      {"br;q=0, gzip;q=0", Coding::kIdentity},
      {"gzip;q=0.000", Coding::kIdentity},
      {"gzip;q=0.001", Coding::kGzip},
      // "*" stands for every coding not named.
      {"*", Coding::kBrotli},
      {"*;q=0", Coding::kIdentity},
      {"br;q=0, *", Coding::kGzip},
      {"gzip;q=0.3, *;q=0.5", Coding::kBrotli},
      {"*;q=0, gzip", Coding::kGzip},
      // Identity preferred outright wins; at an equal q the coding does.
      {"gzip;q=0.5, identity", Coding::kIdentity},
      {"identity;q=0.5, *;q=0.6", Coding::kBrotli},
      {"gzip, identity;q=1", Coding::kGzip},
      {"identity;q=0, gzip", Coding::kGzip},
      {"identity;q=0, *;q=0", Coding::kIdentity},
      // The first of repeated elements counts.
      {"gzip;q=0, gzip", Coding::kIdentity},
      {"gzip, x-gzip;q=0", Coding::kGzip},
      // Malformed elements count as not sent; the well-formed ones still do.
      {"gzip;q=2", Coding::kIdentity},
      {"gzip;q=1.5", Coding::kIdentity},
      {"gzip;q=1.001", Coding::kIdentity},
      {"gzip;q=0.0001", Coding::kIdentity},
      {"gzip;q=.5", Coding::kIdentity},
      {"gzip;q=", Coding::kIdentity},
      {"gzip;q", Coding::kIdentity},
      {"gzip;q=-1", Coding::kIdentity},
      {"gzip;q=0.5;q=0.6", Coding::kIdentity},
      {"gzip;level=9", Coding::kIdentity},
      {"gzip;q=\"1\"", Coding::kIdentity},
      {"gzip q=1", Coding::kIdentity},
      {"gz ip", Coding::kIdentity},
      {"gzip;", Coding::kIdentity},
      {";q=1", Coding::kIdentity},
      {"brotli, gzipped", Coding::kIdentity},
      {"\"br\", gzip", Coding::kGzip},
      {"br;q=abc, gzip;q=0.2", Coding::kGzip},
      {std::string("br\0", 3), Coding::kIdentity},
      {"gzip\r\n", Coding::kIdentity},
      {"\xd0\xb1\xd1\x80, br", Coding::kBrotli},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compress::Negotiate(c.field), c.expected) << '"' << c.field << '"';
  }
}

TEST(Negotiate, NamesEachCodingByItsContentEncodingToken) {
  EXPECT_EQ(compress::Token(Coding::kGzip), "gzip");
  EXPECT_EQ(compress::Token(Coding::kBrotli), "br");
  EXPECT_EQ(compress::Token(Coding::kIdentity), "");
}

// The CPU time of the calling thread, so that a loaded machine preempting the test does not count.
double ThreadSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A field is the client's to choose: a megabyte of elements, commas or blanks costs a single
// pass. Four times the bytes must not take more than eight times as long (a quadratic reading
// would take sixteen); the best of a few runs is compared.
TEST(Negotiate, CostGrowsLinearlyWithTheField) {
  const auto cost = [](const std::string& unit, std::size_t bytes) {
    std::string field;
    while (field.size() < bytes) field += unit;
    field += ", br";
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      const double start = ThreadSeconds();
      Coding coding = Coding::kIdentity;
      for (int i = 0; i < 4; ++i) coding = compress::Negotiate(field);
      best = std::min(best, ThreadSeconds() - start);
      EXPECT_EQ(coding, Coding::kBrotli) << unit;
    }
    return best;
  };
  for (const std::string unit : {"gzip;q=0.5, ", ",", " ", "x;q=1;q=1;q=1;", "deflate"}) {
    const double small = cost(unit, 256 * 1024);
    const double large = cost(unit, 1024 * 1024);
    EXPECT_LT(large, 8 * small + 0.01) << '"' << unit << '"';
  }
}

}  // namespace
