#include "internal/service_provider/sp.h"

#include <gtest/gtest.h>

#include "testing/postgres.h"

namespace {

// The settings of the suite's cluster; later lines of `extra` override earlier ones.
std::shared_ptr<const env::Service> Config(const std::string& extra) {
  const auto& server = testing_pg::TestServer();
  auto env = env::Decode("DB_HOST=" + server.host + "\nDB_PORT=" + server.port +
                             "\nDB_NAME=postgres\nDB_USER=" + server.user + "\nDB_PASSWORD='" +
                             server.password + "'\n" + extra,
                         [](const std::string&) { return std::nullopt; });
  EXPECT_TRUE(env.has_value());
  return *env;
}

// Every repository must talk through the provider's one pool: a repository with a pool of its
// own would open connections that DB_MAX_OPEN_CONNS does not bound and the probes never see.
TEST(ServiceProviderTest, AllFourRepositoriesWorkThroughTheOnePool) {
  testing_pg::ScratchDatabase db;
  const std::string settings = "DB_NAME=" + db.Name() + "\nDB_MAX_OPEN_CONNS=1\n";
  auto provider = sp::Build(Config(settings));
  ASSERT_TRUE(provider.has_value()) << provider.error().Text();
  const sp::ServiceProvider& p = **provider;
  const auto backends = [&] {
    return db.QueryValue("SELECT count(*) FROM pg_stat_activity WHERE datname = '" + db.Name() +
                         "' AND pid <> pg_backend_pid()");
  };
  ASSERT_EQ(backends(), "1");  // the pool's connection, opened by the start-up ping

  EXPECT_TRUE(p.ArticleRepository()->GetAll().has_value());
  EXPECT_TRUE(p.TagRepository()->GetAll().has_value());
  EXPECT_TRUE(p.ArticleTagRepository()->DeleteByArticleID(1).has_value());
  EXPECT_FALSE(p.UserRepository()->Get("nobody").has_value());  // no such account: an error
  EXPECT_EQ(backends(), "1");
  EXPECT_EQ(p.DBPool()->Stats().max_open, 1);
}

TEST(ServiceProviderTest, MissingSmtpSettingsDisableMailInsteadOfFailing) {
  auto provider = sp::Build(Config("SMTP_HOST=\nSMTP_PORT=\nSMTP_USER=\nSMTP_PASSWORD=\n"));
  ASSERT_TRUE(provider.has_value()) << provider.error().Text();
  EXPECT_TRUE((*provider)->MailerService()->Send("x@example.org", "s", "b").has_value());
}

TEST(ServiceProviderTest, DatabaseFailuresStopTheBuildWithTheClientsText) {
  auto provider = sp::Build(Config("DB_PASSWORD=wrong\n"));
  ASSERT_FALSE(provider.has_value());
  EXPECT_NE(provider.error().Text().find("password authentication failed"), std::string::npos)
      << provider.error().Text();
}

}  // namespace
