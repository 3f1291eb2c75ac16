// Stopping the real server with SIGTERM or SIGINT: a request still arriving when the signal comes
// is answered, the port refuses new connections, idle connections close, and the process exits
// with status 0 and nothing in its log.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "http/testing/raw_client.h"
#include "server_fixture.h"

namespace {

using namespace std::chrono_literals;
using http::testing::RawConnection;

bool WaitRefusing(int port) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (support::process::PortAccepts(port)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(GracefulStopTest, SignalLetsTheRequestInFlightFinishThenExitsZero) {
  support::pg::ScratchDatabase db;
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const int port = support::process::FreePort();
    e2e::ConfigFile config(db, port);
    auto server = e2e::StartServer(config.Path());
    ASSERT_TRUE(e2e::WaitUntilServing(*server, port)) << server->Output();
    const auto port16 = static_cast<std::uint16_t>(port);

    RawConnection idle(port16);
    ASSERT_TRUE(idle.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(idle.Read().value_or(http::testing::Response{}).status, 200);
    // A request whose body is only half sent when the signal arrives. One full exchange first, so
    // the server has surely accepted the connection before the signal closes its listener.
    RawConnection in_flight(port16);
    ASSERT_TRUE(in_flight.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_EQ(in_flight.Read().value_or(http::testing::Response{}).status, 200);
    ASSERT_TRUE(in_flight.Send("GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\n\r\nabc"));

    ASSERT_EQ(::kill(server->Pid(), signal), 0);
    ASSERT_TRUE(WaitRefusing(port)) << "new connections are refused";
    EXPECT_TRUE(idle.WaitClosed());
    EXPECT_FALSE(server->Exited()) << "it waits for the request in flight";

    ASSERT_TRUE(in_flight.Send("def"));
    auto response = in_flight.Read();
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_NE(response->body.find("Список статей"), std::string::npos);
    EXPECT_EQ(response->Header("Connection"), "close");
    EXPECT_EQ(server->WaitExit(15s), 0);
    EXPECT_EQ(server->Output(), "");
  }
}

}  // namespace
