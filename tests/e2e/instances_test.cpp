#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base64/base64.h"
#include "http/testing/raw_client.h"
#include "jwt/jwt.h"
#include "server_fixture.h"

namespace {

using namespace std::chrono_literals;

// The configuration's token key (see server_fixture.cpp).
constexpr const char* kTokenKey = "test-secret-key-of-some-length";

http::testing::Response Send(int port, const std::string& request) {
  auto response = http::testing::RoundTrip(static_cast<std::uint16_t>(port), request);
  EXPECT_TRUE(response.has_value()) << request;
  return response.value_or(http::testing::Response{});
}

std::string TagPage(int port) {
  return Send(port, "GET /tag/cpp HTTP/1.1\r\nHost: x\r\n\r\n").body;
}

// Two server processes over one database, as behind a load balancer.
class InstancesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto seeded = support::process::Run({BLOGCTL_PATH, "-config", first_config_.Path(), "seed"});
    ASSERT_EQ(seeded.exit_status, 0) << seeded.err;
    // The account the tests' tokens name: the gate lets in only tokens of an existing one.
    db_.Exec(R"(INSERT INTO "user" (username, password) VALUES ('author', 'x'))");
    first_ = e2e::StartServer(first_config_.Path());
    second_ = e2e::StartServer(second_config_.Path());
    ASSERT_TRUE(e2e::WaitUntilServing(*first_, first_port_)) << first_->Output();
    ASSERT_TRUE(e2e::WaitUntilServing(*second_, second_port_)) << second_->Output();
    ASSERT_TRUE(WaitUntil([&] { return Listeners() == "2"; })) << "both instances listen";
  }

  std::string Listeners() {
    return db_.QueryValue(
        "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'blog page cache "
        "listener' AND datname = current_database() AND state = 'idle'");
  }

  // Notifications travel on their own: the other instance empties its cache a moment after the
  // change, so the checks wait (boundedly) for what they expect.
  static bool WaitUntil(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  void TearDown() override { std::filesystem::remove_all(media_dir_); }

  support::pg::ScratchDatabase db_;
  int first_port_ = support::process::FreePort();
  int second_port_ = support::process::FreePort();
  // One media directory for both, as a shared disk would be.
  std::string media_dir_ =
      (std::filesystem::temp_directory_path() / ("instances-media-" + std::to_string(::getpid())))
          .string();
  e2e::ConfigFile first_config_{db_, first_port_, "MEDIA_DIR=" + media_dir_ + "\n"};
  e2e::ConfigFile second_config_{db_, second_port_, "MEDIA_DIR=" + media_dir_ + "\n"};
  std::unique_ptr<support::process::Child> first_;
  std::unique_ptr<support::process::Child> second_;
};

TEST_F(InstancesTest, AnEditThroughOneInstanceReachesTheOthersCache) {
  ASSERT_NE(TagPage(second_port_).find("Тег<br>C++"), std::string::npos);  // cached there now
  ASSERT_NE(TagPage(first_port_).find("Тег<br>C++"), std::string::npos);

  using namespace std::chrono;
  auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  std::string token = jwt::Sign({{"exp", now + 600}, {"name", "author"}}, kTokenKey).value();
  std::string id = db_.QueryValue("SELECT id FROM tag WHERE url = 'cpp'");
  std::string body = "tag=%D0%9F%D0%BB%D1%8E%D1%81%D1%8B&url=cpp";  // "Плюсы"
  auto edited = Send(first_port_, "POST /admin/tag/edit/" + id +
                                      " HTTP/1.1\r\nHost: x\r\nCookie: token=" + token +
                                      "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                      "Content-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body);
  ASSERT_EQ(edited.status, 302) << edited.body;

  EXPECT_NE(TagPage(first_port_).find("Тег<br>Плюсы"), std::string::npos) << "its own at once";
  EXPECT_TRUE(WaitUntil([&] {
    return TagPage(second_port_).find("Тег<br>Плюсы") != std::string::npos;
  })) << "the other instance still serves its cached page";
}

// A sign-out through one instance ends the token on the other too, which had let it in a moment
// before and kept that answer.
TEST_F(InstancesTest, ASignOutThroughOneInstanceEndsTheTokenOnTheOther) {
  using namespace std::chrono;
  auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  const std::string cookie =
      "Cookie: token=" + jwt::Sign({{"exp", now + 600}, {"name", "author"}}, kTokenKey).value() +
      "\r\n";
  auto admin = [&](int port) {
    return Send(port, "GET /admin/ HTTP/1.1\r\nHost: x\r\n" + cookie + "\r\n").status;
  };
  ASSERT_EQ(admin(second_port_), 200);
  ASSERT_EQ(admin(first_port_), 200);
  ASSERT_EQ(Send(first_port_, "GET /admin/logout HTTP/1.1\r\nHost: x\r\n" + cookie + "\r\n").status,
            302);
  EXPECT_EQ(admin(first_port_), 302) << "its own at once";
  EXPECT_TRUE(WaitUntil([&] { return admin(second_port_) == 302; }))
      << "the other instance still lets the token in";
}

TEST_F(InstancesTest, AfterLosingItsListeningConnectionAnInstanceEmptiesItsCache) {
  ASSERT_NE(TagPage(second_port_).find("Тег<br>C++"), std::string::npos);
  // A change nobody was told about, then the listening connections end (a database restart
  // would end them the same way): whatever was missed, the caches are emptied on reconnection.
  db_.Exec("UPDATE tag SET tag = 'Плюсы' WHERE url = 'cpp'");
  EXPECT_NE(TagPage(second_port_).find("Тег<br>C++"), std::string::npos) << "still cached";
  db_.Exec(
      "SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'blog page "
      "cache listener' AND datname = current_database()");
  EXPECT_TRUE(
      WaitUntil([&] { return TagPage(second_port_).find("Тег<br>Плюсы") != std::string::npos; }));
  EXPECT_TRUE(WaitUntil([&] { return Listeners() == "2"; })) << "both listen again";
}

// The instances share the media directory: a picture uploaded through one is served by the
// other, and its deletion through one is gone for both and empties the other's page cache.
TEST_F(InstancesTest, APictureUploadedThroughOneInstanceIsServedAndDeletedForBoth) {
  using namespace std::chrono;
  auto now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  const std::string cookie =
      "Cookie: token=" + jwt::Sign({{"exp", now + 600}, {"name", "author"}}, kTokenKey).value() +
      "\r\n";
  // A 1×1 PNG.
  const std::string png = base64::Decode(
                              "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYA"
                              "AjCB0C8AAAAASUVORK5CYII=")
                              .value();
  const std::string body =
      "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n\r\n" + png +
      "\r\n--b--\r\n";
  auto uploaded =
      Send(first_port_, "POST /admin/media HTTP/1.1\r\nHost: x\r\nAccept: application/json\r\n" +
                            cookie +
                            "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body);
  ASSERT_EQ(uploaded.status, 201) << uploaded.body;
  const std::string url = nlohmann::json::parse(uploaded.body).at("url");
  ASSERT_TRUE(url.ends_with("-1x1.png")) << url;

  auto served = Send(second_port_, "GET " + url + " HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.Header("Cache-Control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(served.Header("Content-Type"), "image/png");

  // The other instance caches a page, then the database changes without a word to it.
  ASSERT_NE(TagPage(second_port_).find("Тег<br>C++"), std::string::npos);
  db_.Exec("UPDATE tag SET tag = 'Плюсы' WHERE url = 'cpp'");
  ASSERT_NE(TagPage(second_port_).find("Тег<br>C++"), std::string::npos) << "still cached";

  const std::string name = url.substr(std::string("/media/").size());
  auto deleted =
      Send(first_port_, "POST /admin/media/delete/" + name + " HTTP/1.1\r\nHost: x\r\n" + cookie +
                            "Content-Type: application/x-www-form-urlencoded\r\n"
                            "Content-Length: 0\r\n\r\n");
  ASSERT_EQ(deleted.status, 302) << deleted.body;
  EXPECT_EQ(Send(second_port_, "GET " + url + " HTTP/1.1\r\nHost: x\r\n\r\n").status, 404);
  EXPECT_TRUE(WaitUntil([&] {
    return TagPage(second_port_).find("Тег<br>Плюсы") != std::string::npos;
  })) << "the other instance still serves its cached page";
}

}  // namespace
