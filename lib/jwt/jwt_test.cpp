/*
 * Checks the token codec from both sides: signing against fixed expected tokens, and verification
 * against tokens built here with OpenSSL. Small helpers splice raw JSON text into a header or
 * claims and sign it correctly, so that a bad token normally has one defect and the expected
 * Reason names the check that caught it. The clock is a constant passed to each verification,
 * which makes the limits testable to the second.
 */
#include "jwt/jwt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <optional>
#include <string>
#include <vector>

#include "base64/base64.h"

namespace {

using nlohmann::json;

// The JSON texts below spell out times around this value as literals, such as 1699999999 and
// 1700000001, so changing it means changing them too.
constexpr std::int64_t kNow = 1700000000;
constexpr std::string_view kKey = "secret-key";

TEST(Sign, WritesTheFixedHeaderAndSortedClaims) {
  // Expected tokens computed independently (Python's hmac and base64 modules).
  json claims;
  // Set in reverse alphabetical order on purpose: the expected token has "exp" first, whatever the
  // order of assignment.
  claims["name"] = "admin";
  claims["exp"] = 1700003600;
  EXPECT_EQ(jwt::Sign(claims, kKey).value(),
            "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
            "eyJleHAiOjE3MDAwMDM2MDAsIm5hbWUiOiJhZG1pbiJ9."
            "aCsM2M-u6oE9UuE1GIuj9CO5OHCDkowwshn8FFvFy0A");
  claims["name"] = "Админ";  // UTF-8 goes in as it is, not as \u escapes
  EXPECT_EQ(jwt::Sign(claims, kKey).value(),
            "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
            "eyJleHAiOjE3MDAwMDM2MDAsIm5hbWUiOiLQkNC00LzQuNC9In0."
            "wI9hZunfYceP_ghnb2nqwmhCa76gYjg0wtgX8AHAtuc");
}

TEST(Sign, RefusesWhatCannotBecomeAToken) {
  json claims = {{"name", "admin"}};
  EXPECT_TRUE(jwt::Sign(claims, "").error().Is(jwt::Reason::kEmptyKey));
  // This failure and the next carry a plain text and no Reason, so only the absence of a value is
  // checked.
  EXPECT_FALSE(jwt::Sign(json::array({1, 2}), kKey).has_value());
  // The bytes FF and FE never occur in UTF-8, so serializing the claims throws inside Sign, which
  // must return an error instead.
  EXPECT_FALSE(jwt::Sign(json{{"name", "\xff\xfe"}}, kKey).has_value());
}

TEST(Verify, ReturnsTheClaimsOfAGoodToken) {
  auto token = jwt::Sign(json{{"exp", kNow + 3600}, {"name", "admin"}}, kKey).value();
  auto claims = jwt::Verify(token, kKey, kNow);
  // Stops the test on failure, since the lines below read the value. The streamed error text is
  // evaluated only when the check fails.
  ASSERT_TRUE(claims.has_value()) << claims.error().Text();
  // Two claims in, two out: signing adds none of its own, such as "iat".
  ASSERT_EQ(claims->size(), 2u);
  EXPECT_EQ(claims->at("exp"), kNow + 3600);
  EXPECT_EQ(claims->at("name"), "admin");
}

// A token with arbitrary header and claims bytes, signed with HMAC-SHA256 under the given key by
// OpenSSL directly, so that the codec under test does not vouch for its own input.
std::string Forge(std::string_view header, std::string_view claims, std::string_view key = kKey,
                  const EVP_MD* digest = EVP_sha256()) {
  std::string signed_part = base64::UrlEncode(header) + "." + base64::UrlEncode(claims);
  // Sized for the largest digest, because one case signs with SHA-512 and its 64 bytes.
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(digest, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(), mac, &size);
  return signed_part + "." +
         base64::UrlEncode(std::string_view(reinterpret_cast<const char*>(mac), size));
}

constexpr std::string_view kHs256 = R"({"alg":"HS256","typ":"JWT"})";

// Builds the object as text, so cases can hold what a JSON library would not write as such. An
// empty argument gives {"name":"admin"}, and "exp":-1 gives {"name":"admin","exp":-1}.
std::string Claims(std::string_view members) {
  return std::string(R"({"name":"admin")") + (members.empty() ? "" : ",") + std::string(members) +
         "}";
}

// A JSON member "n" holding arrays nested `depth` deep ("[[0]]" is two).
std::string Nested(int depth) {
  // Nested(2) gives "n":[[0]]; the object it is placed in adds one more level.
  return "\"n\":" + std::string(depth, '[') + "0" + std::string(depth, ']');
}

// Each row names the one Reason expected, and several rows also pin the order of the checks. The
// token with algorithm "none" and no signature must fail on its algorithm, not on the missing
// signature.
TEST(Verify, RefusesEveryKindOfBadToken) {
  // Valid for another hour at kNow; the rows below cut it up and recombine the pieces.
  const std::string good = Forge(kHs256, Claims(R"("exp":1700003600)"));
  const std::string header = good.substr(0, good.find('.'));
  const std::string payload = good.substr(header.size() + 1, good.rfind('.') - header.size() - 1);
  const std::string signature = good.substr(good.rfind('.') + 1);
  // Its expiry is still in the future, so when it is put under the old signature only the
  // signature check can refuse it.
  const std::string other_payload = base64::UrlEncode(Claims(R"("exp":1800000000)"));

  struct Case {
    const char* what;
    std::string token;
    std::string_view key;
    jwt::Reason reason;
  };
  // Some rows are sized to reach a particular check. Cutting the signature to 40 characters leaves
  // well-formed base64url of 30 bytes, so it fails as a signature and not as malformed. Adding "+"
  // makes 44 characters, a possible length, so the alphabet must refuse it. Sixteen nested arrays
  // plus the enclosing object make 17 levels, one over the bound.
  const std::vector<Case> cases = {
      {"signed with another key", Forge(kHs256, Claims(""), "another-key"), kKey,
       jwt::Reason::kBadSignature},
      {"claims swapped under a valid signature", header + "." + other_payload + "." + signature,
       kKey, jwt::Reason::kBadSignature},
      {"signature cut short", header + "." + payload + "." + signature.substr(0, 40), kKey,
       jwt::Reason::kBadSignature},
      {"empty signature", header + "." + payload + ".", kKey, jwt::Reason::kBadSignature},
      {"verified with an empty key", good, "", jwt::Reason::kEmptyKey},
      {"expired a second ago", Forge(kHs256, Claims(R"("exp":1699999999)")), kKey,
       jwt::Reason::kExpired},
      {"expiring right now", Forge(kHs256, Claims(R"("exp":1700000000)")), kKey,
       jwt::Reason::kExpired},
      {"expired as a fraction", Forge(kHs256, Claims(R"("exp":1699999999.5)")), kKey,
       jwt::Reason::kExpired},
      {"negative expiry", Forge(kHs256, Claims(R"("exp":-1)")), kKey, jwt::Reason::kExpired},
      {"expiry as text", Forge(kHs256, Claims(R"("exp":"1800000000")")), kKey,
       jwt::Reason::kBadClaims},
      {"issued in the future", Forge(kHs256, Claims(R"("iat":1700000001)")), kKey,
       jwt::Reason::kIssuedInFuture},
      {"not valid before a later time", Forge(kHs256, Claims(R"("nbf":1700000001)")), kKey,
       jwt::Reason::kNotYetValid},
      {"not-before as null", Forge(kHs256, Claims(R"("nbf":null)")), kKey, jwt::Reason::kBadClaims},
      {"HS512", Forge(R"({"alg":"HS512","typ":"JWT"})", Claims(""), kKey, EVP_sha512()), kKey,
       jwt::Reason::kUnsupportedAlgorithm},
      {"HS512 header over an HS256 signature", Forge(R"({"alg":"HS512"})", Claims("")), kKey,
       jwt::Reason::kUnsupportedAlgorithm},
      {"none without signature",
       base64::UrlEncode(R"({"alg":"none","typ":"JWT"})") + "." + payload + ".", kKey,
       jwt::Reason::kUnsupportedAlgorithm},
      {"none with a signature", Forge(R"({"alg":"none"})", Claims("")), kKey,
       jwt::Reason::kUnsupportedAlgorithm},
      {"lower-case hs256", Forge(R"({"alg":"hs256"})", Claims("")), kKey,
       jwt::Reason::kUnsupportedAlgorithm},
      {"no algorithm", Forge(R"({"typ":"JWT"})", Claims("")), kKey,
       jwt::Reason::kUnsupportedAlgorithm},
      {"algorithm as a list", Forge(R"({"alg":["HS256"]})", Claims("")), kKey,
       jwt::Reason::kUnsupportedAlgorithm},
      {"header is an array", Forge(R"(["HS256"])", Claims("")), kKey, jwt::Reason::kBadHeader},
      {"header is no JSON", Forge("HS256", Claims("")), kKey, jwt::Reason::kBadHeader},
      {"claims are an array", Forge(kHs256, R"(["admin"])"), kKey, jwt::Reason::kBadClaims},
      {"claims are a string", Forge(kHs256, R"("admin")"), kKey, jwt::Reason::kBadClaims},
      {"claims are no JSON", Forge(kHs256, "{name:admin}"), kKey, jwt::Reason::kBadClaims},
      {"empty text", "", kKey, jwt::Reason::kMalformed},
      {"one segment", header, kKey, jwt::Reason::kMalformed},
      {"two segments", header + "." + payload, kKey, jwt::Reason::kMalformed},
      {"four segments", good + "." + signature, kKey, jwt::Reason::kMalformed},
      {"padded header", header + "==." + payload + "." + signature, kKey, jwt::Reason::kMalformed},
      {"standard alphabet in the signature", header + "." + payload + "." + signature + "+", kKey,
       jwt::Reason::kMalformed},
      {"longer than the bound", Forge(kHs256, Claims(R"("pad":")" + std::string(4000, 'p') + "\"")),
       kKey, jwt::Reason::kTooLong},
      {"header nested too deep",
       Forge("{\"alg\":\"HS256\"," + Nested(jwt::kMaxJsonDepth) + "}", Claims("")), kKey,
       jwt::Reason::kBadHeader},
      {"claims nested too deep", Forge(kHs256, Claims(Nested(jwt::kMaxJsonDepth))), kKey,
       jwt::Reason::kBadClaims},
      {"blank inside the claims",
       header + "." + payload.substr(0, 4) + " " + payload.substr(4) + "." + signature, kKey,
       jwt::Reason::kMalformed},
  };
  for (const auto& c : cases) {
    auto result = jwt::Verify(c.token, c.key, kNow);
    // Ends the test at the first token wrongly accepted, because the next line needs an error to
    // inspect; the row's description says which one it was.
    ASSERT_FALSE(result.has_value()) << c.what;
    EXPECT_TRUE(result.error().Is(c.reason))
        << c.what << ": got " << result.error().Code().message();
    // Callers may show the text or compare the code, so both must tell the same reason. The
    // unqualified call is found through the namespace of its argument's type.
    EXPECT_EQ(result.error().Text(), make_error_code(c.reason).message()) << c.what;
  }
}

TEST(Verify, AcceptsTimeClaimsThatHold) {
  // These rows sit on the limits and on each number type. The "exp" of 1700000000.5 is a float
  // half a second ahead, 18446744073709551615 fits only an unsigned integer, and -5 takes the
  // signed path. "iat" and "nbf" may equal kNow, while "exp" has to be later.
  const std::vector<std::string> members = {
      "",  // no time claim at all is no failure
      R"("exp":1700000001)",
      R"("exp":1700000000.5)",
      R"("exp":18446744073709551615)",  // beyond the signed range
      R"("iat":1700000000,"nbf":1700000000,"exp":1700000001)",
      R"("iat":0,"nbf":-5)",
  };
  for (const auto& m : members) {
    // Each token is freshly signed, so the time claims alone decide the outcome.
    auto result = jwt::Verify(Forge(kHs256, Claims(m)), kKey, kNow);
    EXPECT_TRUE(result.has_value()) << m << ": " << result.error().Text();
  }
  // Nesting up to the bound, counting the claims object itself; brackets inside strings and
  // escaped quotes do not count.
  for (const std::string& m : {Nested(jwt::kMaxJsonDepth - 1),
                               std::string(R"("s":"\"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[")")}) {
    // Fifteen arrays inside the claims object make exactly 16 levels. The second text opens its
    // string with an escaped quote; were that taken for the end of the string, the brackets after
    // it would count and exceed the bound.
    auto result = jwt::Verify(Forge(kHs256, Claims(m)), kKey, kNow);
    EXPECT_TRUE(result.has_value()) << m << ": " << result.error().Text();
  }
  // The longest token within the bound passes, one byte more does not.
  std::string longest;
  // Each added 'p' lengthens the token by one or two characters, so the loop ends. Header,
  // signature and two dots take 36 + 43 + 2 = 81 characters, leaving 4015 for the claims. That is
  // the encoding of 3011 bytes, reached with 2986 letters of padding, so the longest token is
  // exactly 4096.
  for (std::size_t pad = 0;; ++pad) {
    std::string token = Forge(kHs256, Claims(R"("pad":")" + std::string(pad, 'p') + "\""));
    if (token.size() > jwt::kMaxTokenBytes) break;
    longest = std::move(token);
  }
  EXPECT_TRUE(jwt::Verify(longest, kKey, kNow));
  // The extra letter spoils the signature as well, but the length is checked first, so the reason
  // must be kTooLong and not kBadSignature.
  EXPECT_TRUE(jwt::Verify(longest + "A", kKey, kNow).error().Is(jwt::Reason::kTooLong));
  // Unknown header members and a missing "typ" do not matter; the algorithm alone does.
  EXPECT_TRUE(jwt::Verify(Forge(R"({"alg":"HS256","kid":"7"})", Claims("")), kKey, kNow));
}

}  // namespace
