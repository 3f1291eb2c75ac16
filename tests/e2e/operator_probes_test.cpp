/*
 * Starts the real server over a scratch database and checks the answers that monitoring relies on.
 * The health test takes the database away and gives it back, expecting the health address to
 * follow in both directions without a restart of the server. The metrics test makes a known series
 * of requests and then compares the counters with it, so a request added or removed there changes
 * the expected figures.
 */
#include <gtest/gtest.h>

#include <string>

#include "base64/base64.h"
#include "http/testing/raw_client.h"
#include "server_fixture.h"

namespace {

// The real server on a scratch database, probed the way a load balancer and a scraper do.
class OperatorProbesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = e2e::StartServer(config_.Path());
    ASSERT_TRUE(e2e::WaitUntilServing(*server_, port_)) << server_->Output();
  }

  http::testing::Response Get(const std::string& path, const std::string& headers = "") {
    auto response =
        http::testing::RoundTrip(static_cast<std::uint16_t>(port_),
                                 "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n");
    EXPECT_TRUE(response.has_value()) << path;
    return response.value_or(http::testing::Response{});
  }

  // Closes the database to every new connection and ends the open ones, the server's included.
  void CutOffDatabase() {
    // New connections are refused first and the open ones ended second; the other way round the
    // server could reconnect in between.
    other_.Exec("ALTER DATABASE " + db_.Name() + " ALLOW_CONNECTIONS false");
    other_.Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                db_.Name() + "'");
  }
  void ReopenDatabase() { other_.Exec("ALTER DATABASE " + db_.Name() + " ALLOW_CONNECTIONS true"); }

  support::pg::ScratchDatabase db_;
  // The commands that close and reopen db_ go through this second database, because PostgreSQL
  // does not let a session forbid connections to the database it is connected to.
  support::pg::ScratchDatabase other_{false};
  int port_ = support::process::FreePort();
  e2e::ConfigFile config_{db_, port_};
  std::unique_ptr<support::process::Child> server_;
};

TEST_F(OperatorProbesTest, HealthFollowsTheDatabase) {
  auto up = Get("/health");
  EXPECT_EQ(up.status, 200);
  EXPECT_EQ(up.body, "ok");

  CutOffDatabase();
  auto down = Get("/health");
  EXPECT_EQ(down.status, 503);
  EXPECT_EQ(Get("/").status, 500) << "the pages need the database too";

  ReopenDatabase();
  auto back = Get("/health");
  EXPECT_EQ(back.status, 200) << "a broken connection is replaced, not reported as an outage";
  EXPECT_EQ(back.body, "ok");
}

TEST_F(OperatorProbesTest, PrometheusFiguresNeedTheMonitoringPasswordAndCountWhatHappened) {
  std::string good =
      "Authorization: Basic " + base64::Encode("operator:operator-password") + "\r\n";
  std::string bad = "Authorization: Basic " + base64::Encode("operator:guess") + "\r\n";
  EXPECT_EQ(Get("/metrics/prometheus").status, 401);
  EXPECT_EQ(Get("/metrics/prometheus", bad).status, 401);

  EXPECT_EQ(Get("/").status, 200);  // a miss that fills the cache
  EXPECT_EQ(Get("/").status, 200);  // a hit
  EXPECT_EQ(Get("/no-such-page").status, 404);

  auto scraped = Get("/metrics/prometheus", good);
  ASSERT_EQ(scraped.status, 200);
  EXPECT_EQ(scraped.Header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
  // The line feed after a figure keeps 2 from also matching 20. The two requests for the home page
  // make the 2xx count 2, so the scrape being answered is not in it. One hit and one miss give the
  // ratio 1 / 2 = 0.5, to which the missing page adds nothing.
  for (const std::string line : {
           "blog_http_responses_total{class=\"2xx\"} 2\n",
           "blog_http_responses_total{class=\"4xx\"} 3\n",  // two refused scrapes, one missing page
           "blog_http_responses_total{class=\"5xx\"} 0\n",
           "blog_page_cache_hits_total 1\n",
           "blog_page_cache_hit_ratio 0.5\n",
           "# TYPE blog_process_resident_memory_bytes gauge\n",
       }) {
    EXPECT_NE(scraped.body.find(line), std::string::npos) << line << scraped.body;
  }
  // The monitoring page itself is still there beside it.
  EXPECT_EQ(Get("/metrics", good).status, 200);
}

}  // namespace
