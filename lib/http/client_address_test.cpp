// Who the client is: the address texts, the trusted proxies, the reading of forwarding headers,
// and the same over real sockets, where an untrusted peer's headers change nothing.
#include "http/client_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/app.h"
#include "http/testing/raw_client.h"

namespace {

// Each accepted text is compared with its canonical form, so the cases cover rewriting as well as
// acceptance: upper case and written-out zeros are normalised, and a mapped address comes back as
// IPv4. The 100-digit text is longer than any address and is refused by its length, before it
// could be copied into the fixed buffer.
TEST(CanonicalAddress, ReadsOnlyPlainAddresses) {
  const struct {
    std::string text;
    std::optional<std::string> canonical;
  } cases[] = {
      {"192.0.2.1", "192.0.2.1"},
      {"2001:DB8:0:0::1", "2001:db8::1"},
      {"::ffff:192.0.2.1", "192.0.2.1"},
      {"::1", "::1"},
      {"", std::nullopt},
      {" 192.0.2.1", std::nullopt},
      {"192.0.2.1:8080", std::nullopt},
      {"[2001:db8::1]", std::nullopt},
      {"fe80::1%eth0", std::nullopt},
      {"192.0.2.01", std::nullopt},
      {"192.0.2", std::nullopt},
      {"unknown", std::nullopt},
      {"localhost", std::nullopt},
      {std::string(100, '1'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(http::CanonicalAddress(c.text), c.canonical);
  }
}

// Covers both outcomes of Parse: a list with blanks and an empty entry that still loads, and a
// list that fails as a whole because of one entry.
TEST(TrustedProxies, ParsesAddressesAndNamesTheFirstBadOne) {
  auto proxies = http::TrustedProxies::Parse({" 127.0.0.1", "", "2001:db8::7 "});
  ASSERT_TRUE(proxies) << proxies.error().Text();
  EXPECT_FALSE(proxies->Empty());
  for (const char* address : {"127.0.0.1", "::ffff:127.0.0.1", "2001:db8:0::7"}) {
    EXPECT_TRUE(proxies->Contains(address)) << address;
  }
  // The empty text and "junk" have no byte form, so the answer for them is a plain false, not an
  // error.
  for (const char* address : {"127.0.0.2", "2001:db8::8", "", "junk"}) {
    EXPECT_FALSE(proxies->Contains(address)) << address;
  }
  // A list of nothing but blanks trusts nobody, just like an empty list.
  EXPECT_TRUE(http::TrustedProxies::Parse({}).value().Empty());
  EXPECT_TRUE(http::TrustedProxies::Parse({"", " "}).value().Empty());

  // A network in slash notation is not accepted as an entry. Parsing stops there, so the message
  // names it and not "proxy.local" after it.
  auto bad = http::TrustedProxies::Parse({"127.0.0.1", "10.0.0.0/8", "proxy.local"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "trusted proxy \"10.0.0.0/8\" is not an IP address");
}

TEST(ClientAddressOf, BelievesOnlyWhatTrustedProxiesWrote) {
  const auto proxies = http::TrustedProxies::Parse({"127.0.0.1", "10.0.0.2"}).value();
  const struct {
    std::string name;
    std::string peer;
    std::vector<std::string_view> forwarded_for;
    std::string_view real_ip;
    std::string client;
  } cases[] = {
      {"untrusted peer: its headers are ignored",
       "198.51.100.9",
       {"203.0.113.5"},
       "203.0.113.6",
       "198.51.100.9"},
      {"trusted peer without headers", "127.0.0.1", {}, "", "127.0.0.1"},
      {"one hop", "127.0.0.1", {"203.0.113.5"}, "", "203.0.113.5"},
      {"a forged entry left of the real one",
       "127.0.0.1",
       {"192.0.2.66, 203.0.113.5"},
       "",
       "203.0.113.5"},
      {"trusted hops are skipped", "127.0.0.1", {"203.0.113.5, 10.0.0.2"}, "", "203.0.113.5"},
      {"fields are read as one list",
       "127.0.0.1",
       {"192.0.2.66", "203.0.113.5,10.0.0.2"},
       "",
       "203.0.113.5"},
      {"blanks and empty entries", "127.0.0.1", {" ,203.0.113.5 ,  "}, "", "203.0.113.5"},
      {"IPv6 in canonical form", "127.0.0.1", {"2001:DB8::5"}, "", "2001:db8::5"},
      {"every entry a trusted proxy: the leftmost",
       "127.0.0.1",
       {"10.0.0.2, 127.0.0.1"},
       "",
       "10.0.0.2"},
      {"garbage where the client should be",
       "127.0.0.1",
       {"203.0.113.5, not-an-ip"},
       "",
       "127.0.0.1"},
      {"a port is no address", "127.0.0.1", {"203.0.113.5:4711"}, "", "127.0.0.1"},
      {"X-Real-IP without X-Forwarded-For", "127.0.0.1", {}, " 203.0.113.7 ", "203.0.113.7"},
      {"X-Forwarded-For wins over X-Real-IP",
       "127.0.0.1",
       {"203.0.113.5"},
       "203.0.113.7",
       "203.0.113.5"},
      {"bad X-Real-IP", "127.0.0.1", {}, "somebody", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const http::ForwardingHeaders headers{c.forwarded_for, c.real_ip, {}};
    EXPECT_EQ(http::ClientAddressOf(c.peer, headers, proxies), c.client);
  }
  // The last argument is a default TrustedProxies, so even a loopback peer is not believed.
  EXPECT_EQ(http::ClientAddressOf("127.0.0.1", {{"203.0.113.5"}, {}, {}}, {}), "127.0.0.1")
      << "no trusted proxy configured";
}

// The first entry decides, whatever follows it, and is compared whole without regard to case:
// "https, http" counts as encrypted, "httpsx" does not. The last case sends the same "https" from
// a peer outside the list.
TEST(ForwardedOverTls, OnlyATrustedPeerCanSayHttps) {
  const auto proxies = http::TrustedProxies::Parse({"127.0.0.1"}).value();
  const struct {
    std::string peer;
    std::string_view proto;
    bool tls;
  } cases[] = {
      {"127.0.0.1", "https", true},       {"127.0.0.1", " HTTPS ", true},
      {"127.0.0.1", "https, http", true}, {"127.0.0.1", "http", false},
      {"127.0.0.1", "", false},           {"127.0.0.1", "httpsx", false},
      {"192.0.2.1", "https", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.peer + " " + std::string(c.proto));
    EXPECT_EQ(http::ForwardedOverTls(c.peer, {{}, {}, c.proto}, proxies), c.tls);
  }
}

// The two addresses in 2001:db8:1:2 differ only in their low 64 bits and share a key, while
// 2001:db8:1:3 gets its own.
TEST(LimitKey, AnIPv6ClientCountsByItsNetwork) {
  EXPECT_EQ(http::LimitKey("203.0.113.5"), "203.0.113.5");
  EXPECT_EQ(http::LimitKey("2001:db8:1:2:aaaa::1"), "2001:db8:1:2::/64");
  EXPECT_EQ(http::LimitKey("2001:db8:1:2:bbbb::9"), "2001:db8:1:2::/64");
  EXPECT_EQ(http::LimitKey("2001:db8:1:3::1"), "2001:db8:1:3::/64");
  EXPECT_EQ(http::LimitKey("not an address"), "not an address");
}

// The request's own view, over a real connection from 127.0.0.1.
std::string Seen(const std::vector<std::string>& trusted, const std::string& headers) {
  http::Settings settings;
  settings.trusted_proxies = trusted;
  http::App app(std::move(settings));
  // One body carries the client, the peer and the TLS answer, so a single comparison checks all
  // three.
  app.Get("/", [](http::Context& ctx) {
    ctx.SendText(std::string(ctx.ClientAddress()) + " via " + std::string(ctx.PeerAddress()) +
                 (ctx.OverTls() ? " tls" : " plain"));
    return errors::Status();
  });
  // Port 0 lets the system pick a free port, which is read back below for the request.
  auto server = app.Start("127.0.0.1:0");
  // A failed start comes back as text, so the caller's comparison fails and shows the reason.
  if (!server) return server.error().Text();
  // Each line in the extra headers must bring its own line end, because the final one here closes
  // the header block.
  auto response = http::testing::RoundTrip((*server)->Port(),
                                           "GET / HTTP/1.1\r\nHost: t\r\n" + headers + "\r\n");
  return response ? response->body : "no answer";
}

TEST(ClientAddress, TheRequestSeesTheForwardedClientOnlyFromATrustedPeer) {
  const std::string forwarded =
      "X-Forwarded-For: 192.0.2.66, 203.0.113.5\r\nX-Real-IP: 203.0.113.5\r\n"
      "X-Forwarded-Proto: https\r\n";
  EXPECT_EQ(Seen({}, forwarded), "127.0.0.1 via 127.0.0.1 plain") << "nothing trusted";
  EXPECT_EQ(Seen({"10.1.1.1"}, forwarded), "127.0.0.1 via 127.0.0.1 plain") << "another proxy";
  EXPECT_EQ(Seen({"127.0.0.1"}, forwarded), "203.0.113.5 via 127.0.0.1 tls");
  EXPECT_EQ(Seen({"127.0.0.1"}, ""), "127.0.0.1 via 127.0.0.1 plain");
}

// The App is constructed with the bad entry without complaint; the error appears when Start is
// called, and no server is returned.
TEST(ClientAddress, AnAddressThatIsNoneStopsTheStart) {
  http::Settings settings;
  settings.trusted_proxies = {"127.0.0.1", "nginx"};
  http::App app(std::move(settings));
  auto server = app.Start("127.0.0.1:0");
  ASSERT_FALSE(server);
  EXPECT_NE(server.error().Text().find("trusted proxy \"nginx\" is not an IP address"),
            std::string::npos)
      << server.error().Text();
}

}  // namespace
