#include "internal/service_provider/sp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/postgres.h"
#include "tmpl/value.h"

namespace {

// The settings of the suite's cluster; later lines of `extra` override earlier ones.
std::shared_ptr<const env::Service> Config(const std::string& extra) {
  const auto& server = support::pg::TestServer();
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
  support::pg::ScratchDatabase db;
  const std::string settings = "DB_NAME=" + db.Name() + "\nDB_MAX_OPEN_CONNS=1\n";
  auto provider = sp::Build(Config(settings));
  ASSERT_TRUE(provider.has_value()) << provider.error().Text();
  const sp::ServiceProvider& p = **provider;
  // The notification listeners hold connections of their own, outside the pool by design.
  const auto backends = [&] {
    return db.QueryValue("SELECT count(*) FROM pg_stat_activity WHERE datname = '" + db.Name() +
                         "' AND pid <> pg_backend_pid() AND application_name NOT LIKE '%listener'");
  };
  ASSERT_EQ(backends(), "1");  // the pool's connection, opened by the start-up ping

  EXPECT_TRUE(p.ArticleRepository()->GetAll().has_value());
  EXPECT_TRUE(p.TagRepository()->GetAll().has_value());
  EXPECT_TRUE(p.ArticleTagRepository()->DeleteByArticleID(1).has_value());
  EXPECT_FALSE(p.UserRepository()->Get("nobody").has_value());  // no such account: an error
  EXPECT_EQ(backends(), "1");
  EXPECT_EQ(p.DBPool()->Stats().max_open, 1);
}

// Waits up to 10 s for the condition; a notification between two instances takes milliseconds.
bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The provider hands out its listeners already running: what one instance changes, the other
// instance over the same database learns without being asked.
TEST(ServiceProviderTest, TwoInstancesOverOneDatabaseStayInStepFromTheStart) {
  support::pg::ScratchDatabase db;
  auto first = sp::Build(Config("DB_NAME=" + db.Name() + "\n"));
  auto second = sp::Build(Config("DB_NAME=" + db.Name() + "\n"));
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  ASSERT_TRUE(second.has_value()) << second.error().Text();

  (*second)->CacheService()->Set("all-preview-articles",
                                 std::make_shared<cache::Page>(tmpl::ViewData{}));
  (*first)->PageCacheSync()->FlushAll();
  EXPECT_TRUE(Eventually([&] {
    return (*second)->CacheService()->Find("all-preview-articles") == nullptr;
  })) << "the page cache of the other instance was not emptied";

  ASSERT_TRUE((*first)->UserRepository()->Add("author", "hash").has_value());
  auto before = (*second)->TokenRevocations()->RevokedAt("author");  // kept from here on
  ASSERT_TRUE(before.has_value() && before->has_value());
  auto revoked = (*first)->TokenRevocations()->RevokeAll("author");
  ASSERT_TRUE(revoked.has_value()) << revoked.error().Text();
  EXPECT_TRUE(Eventually([&] {
    auto now = (*second)->TokenRevocations()->RevokedAt("author");
    return now.has_value() && *now == std::optional<std::int64_t>(*revoked);
  })) << "the other instance still trusts the tokens it kept";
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

// The site's address reaches every absolute link: a wrong one must stop the start, not publish
// dead links; a right one is what the pages are given.
TEST(ServiceProviderTest, SiteSettingsComeFromTheConfiguration) {
  auto refused = sp::Build(Config("SITE_URL=https://blog.example.ru/blog\n"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().Text().find("SITE_URL"), std::string::npos) << refused.error().Text();

  auto provider = sp::Build(Config("SITE_URL=https://Blog.Example.ru/\nSITE_TITLE=Записки\n"));
  ASSERT_TRUE(provider.has_value()) << provider.error().Text();
  EXPECT_EQ((*provider)->SiteSettings().origin, "https://blog.example.ru");
  EXPECT_EQ((*provider)->SiteSettings().title, "Записки");
}

}  // namespace
