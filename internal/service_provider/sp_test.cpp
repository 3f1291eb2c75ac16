#include "internal/service_provider/sp.h"

#include <gtest/gtest.h>

#include "testing/postgres.h"

namespace {

std::shared_ptr<const env::Service> Config(const std::string& extra) {
  const auto& server = testing_pg::TestServer();
  auto env = env::Decode("DB_HOST=" + server.host + "\nDB_PORT=" + server.port +
                             "\nDB_NAME=postgres\nDB_USER=" + server.user + "\nDB_PASSWORD='" +
                             server.password + "'\n" + extra,
                         [](const std::string&) { return std::nullopt; });
  EXPECT_TRUE(env.has_value());
  return *env;
}

TEST(ServiceProviderTest, BuildsEachServiceOnceAndHandsOutTheSameInstances) {
  auto provider = sp::Build(Config(""));
  ASSERT_TRUE(provider.has_value()) << provider.error().Text();
  const sp::ServiceProvider& p = **provider;
  EXPECT_NE(p.EnvService(), nullptr);
  EXPECT_EQ(p.CacheService(), p.CacheService());
  EXPECT_EQ(p.MailerService(), p.MailerService());
  EXPECT_EQ(p.AuthService(), p.AuthService());
  EXPECT_EQ(p.ArticleRepository(), p.ArticleRepository());
  EXPECT_EQ(p.TagRepository(), p.TagRepository());
  EXPECT_EQ(p.ArticleTagRepository(), p.ArticleTagRepository());
  EXPECT_EQ(p.UserRepository(), p.UserRepository());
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
