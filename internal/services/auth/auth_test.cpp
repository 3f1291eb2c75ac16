/*
 * Exercises the authentication service through its public calls, against the real libcrypt and the
 * real clock. Password tests hash and check in pairs, and also check fixed hashes made elsewhere,
 * so the two directions cannot merely agree with each other. Token tests read issued tokens back
 * with jwt::Verify under the key of the fixture's settings, passing the time to judge by
 * explicitly, so that expiry is tested without waiting. Where a result depends on the clock, a
 * reading before and one after the call bound it.
 */
#include "internal/services/auth/auth.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base64/base64.h"

namespace {

// Satisfies the auth::Env concept. Init copies both values into the service's own settings, so a
// temporary will do, and changing the object later does not alter a service already built.
struct FakeEnv {
  std::int64_t lifetime = 3600;
  std::string key = "first-secret";
  std::int64_t JWTLifetime() const { return lifetime; }
  const std::string& JWTSecretKey() const { return key; }
};

// GenerateToken asks just for Username; the other fields stand for the rest of a stored record,
// which must not reach the token.
struct User {
  std::int64_t ID = 1;
  std::string Username;
  std::string Password;
};

// Rounded down to whole seconds as IssueToken does, so the two can be compared without a
// tolerance.
std::int64_t UnixNow() {
  return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())
      .time_since_epoch()
      .count();
}

class AuthTest : public ::testing::Test {
 protected:
  // Declared before service_, whose initializer reads it: members are initialized in order of
  // declaration.
  FakeEnv env_;
  std::shared_ptr<auth::Service> service_ = auth::Init(env_);
};

TEST_F(AuthTest, FreshHashesDifferAndBothVerify) {
  const std::string password = "пароль с пробелами";
  auto first = service_->GeneratePasswordHash(password);
  auto second = service_->GeneratePasswordHash(password);
  ASSERT_TRUE(first.has_value()) << first.error().Text();
  ASSERT_TRUE(second.has_value()) << second.error().Text();
  // The same password gives different texts because each call draws a new salt, which the hash
  // carries with it for the later check.
  EXPECT_NE(*first, *second);
  for (const auto& hash : {*first, *second}) {
    EXPECT_EQ(hash.size(), 60u);
    EXPECT_TRUE(hash.starts_with("$2a$10$")) << hash;
    EXPECT_TRUE(service_->IsCorrectPassword(password, hash));
    // One trailing space more than the password: nothing is trimmed before hashing.
    EXPECT_FALSE(service_->IsCorrectPassword("пароль с пробелами ", hash));
    EXPECT_FALSE(service_->IsCorrectPassword("", hash));
  }
}

// The whole stored hash is passed to libcrypt as the setting, so variant, cost and salt come from
// it and not from the constants used for new hashes.
TEST_F(AuthTest, HashesMadeElsewhereVerifyWithTheirOwnCostAndVariant) {
  struct Known {
    std::string hash;
    std::string password;
  };
  const std::vector<Known> known = {
      // Openwall's crypt_blowfish test vectors, cost 5.
      {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", "U*U"},
      {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.VGOzA784oUp/Z0DY336zx7pLYAy0lwK", "U*U*"},
      {"$2a$05$CCCCCCCCCCCCCCCCCCCCC.7uG0VCzI2bS7j6ymqJi9CdcdxiRTWNy", ""},
      // PHP's password_verify example, variant 2y.
      {"$2y$10$.vGA1O9wmRjrwAVXD98HNOgsNpDczlqm3Jq7KnEd1rVAGv3Fykk1a", "rasmuslerdorf"},
      // Cost 12, a UTF-8 password.
      {"$2a$12$.vOjLibWYVoJlI08x8Bv.em5VjBj5wgBUAVurJ770U6sId7NCRSuK", "пароль-12"},
  };
  for (const auto& k : known) {
    EXPECT_TRUE(service_->IsCorrectPassword(k.password, k.hash)) << k.hash;
    EXPECT_FALSE(service_->IsCorrectPassword(k.password + "x", k.hash)) << k.hash;
  }
}

// The texts fail at different stages. A wrong length or prefix is refused before any hashing; the
// SHA-256 crypt text has exactly 60 characters, so its prefix alone gives it away. Bad costs and
// salts pass both checks and are left to libcrypt. The text with the changed last character is
// hashed normally and fails in the final comparison.
TEST_F(AuthTest, DefectiveStoredTextsNeverMatch) {
  const std::string good = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
  const std::string password = "U*U";
  const std::vector<std::string> stored = {
      "",
      "U*U",
      good.substr(0, 59),
      good + "W",
      good + "\n",
      "$2a$10$",
      "$2x$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",  // the flawed old variant
      "$2c$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
      "$2a$03$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",  // cost below range
      "$2a$32$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",  // cost above range
      "$2a$5$CCCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",
      "$2a$05$CCCCCCCCCCCCCCCCCCCC!.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW",  // outside the alphabet
      "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeX",  // last character changed
      // Other crypt schemes' hashes of the very password, which libcrypt would accept.
      "$5$saltsaltsalt1$LtAMY9wkwqkLcF0IzAviEYwD9MvgDBwEXzBxNAv.TN6",
      "abCY/CHNnliwA",
  };
  for (const auto& text : stored) {
    EXPECT_FALSE(service_->IsCorrectPassword(password, text)) << text;
  }
}

TEST_F(AuthTest, OnlyTheFirst72BytesCount) {
  const std::string first72(72, 'a');
  auto hash = service_->GeneratePasswordHash(first72 + "tail");
  ASSERT_TRUE(hash.has_value());
  EXPECT_TRUE(service_->IsCorrectPassword(first72, *hash));
  EXPECT_TRUE(service_->IsCorrectPassword(first72 + "another tail", *hash));
  // Differs in byte 72, the last one that counts; the next check drops that byte altogether.
  EXPECT_FALSE(service_->IsCorrectPassword(std::string(71, 'a') + "b", *hash));
  EXPECT_FALSE(service_->IsCorrectPassword(std::string(71, 'a'), *hash));

  // Passwords longer than libcrypt's own limit still work, with the same rule.
  const std::string huge(1000, 'z');
  // BcryptKey cuts the 1000 bytes to 72 before libcrypt sees them.
  auto huge_hash = service_->GeneratePasswordHash(huge);
  ASSERT_TRUE(huge_hash.has_value()) << huge_hash.error().Text();
  EXPECT_TRUE(service_->IsCorrectPassword(huge, *huge_hash));
  EXPECT_TRUE(service_->IsCorrectPassword(std::string(72, 'z'), *huge_hash));
}

TEST_F(AuthTest, PasswordsWithANulByteAreNeitherHashedNorMatched) {
  // A C-string hash would stop at the NUL, making "ab" the real password.
  const std::string with_nul("ab\0cd", 5);
  // Refused with an error here, but with a plain false from IsCorrectPassword, which has no error
  // to return.
  EXPECT_FALSE(service_->GeneratePasswordHash(with_nul).has_value());
  auto hash = service_->GeneratePasswordHash("ab");
  ASSERT_TRUE(hash.has_value());
  EXPECT_FALSE(service_->IsCorrectPassword(with_nul, *hash));
  EXPECT_TRUE(service_->IsCorrectPassword("ab", *hash));
  // Past the 72 bytes bcrypt reads, a NUL changes nothing.
  auto long_hash = service_->GeneratePasswordHash(std::string(72, 'q') + std::string("\0x", 2));
  // The NUL is byte 73: the password is cut to 72 bytes first and searched for a NUL afterwards,
  // so it is gone by then.
  ASSERT_TRUE(long_hash.has_value());
  EXPECT_TRUE(service_->IsCorrectPassword(std::string(72, 'q'), *long_hash));
}

TEST_F(AuthTest, TokenCarriesExactlyTheNameAndTheExpiry) {
  const std::int64_t before = UnixNow();
  auto token = service_->GenerateToken(User{.ID = 7, .Username = "admin", .Password = "$2a$..."});
  const std::int64_t after = UnixNow();
  ASSERT_TRUE(token.has_value()) << token.error().Text();

  // A token is header, payload and signature joined by dots, and base64url text contains no dot,
  // so the first and last dots enclose the payload.
  const auto first_dot = token->find('.');
  const auto last_dot = token->rfind('.');
  EXPECT_EQ(base64::UrlDecode(token->substr(0, first_dot)), R"({"alg":"HS256","typ":"JWT"})");
  auto payload = base64::UrlDecode(token->substr(first_dot + 1, last_dot - first_dot - 1));
  ASSERT_TRUE(payload.has_value());

  auto claims = jwt::Verify(*token, env_.key, before);
  ASSERT_TRUE(claims.has_value()) << claims.error().Text();
  ASSERT_EQ(claims->size(), 2u);
  EXPECT_EQ(claims->at("name"), "admin");
  const std::int64_t exp = claims->at("exp").get<std::int64_t>();
  // The clock may tick during the call, so the expiry is held between two bounds, not to one
  // value.
  EXPECT_GE(exp, before + 3600);
  EXPECT_LE(exp, after + 3600);
  // Compared as text, so an extra claim or space would show. "exp" precedes "name" because
  // nlohmann::json keeps object keys sorted, whatever the order of assignment.
  EXPECT_EQ(*payload, R"({"exp":)" + std::to_string(exp) + R"(,"name":"admin"})");

  // Valid until its expiry, not at it.
  EXPECT_TRUE(jwt::Verify(*token, env_.key, exp - 1).has_value());
  EXPECT_TRUE(jwt::Verify(*token, env_.key, exp).error().Is(jwt::Reason::kExpired));
}

// Tokens of the account issued up to the revocation second are void, so a token issued in that
// very second counts as issued in the next one.
TEST_F(AuthTest, ATokenIsIssuedAfterTheLastRevocation) {
  // Offsets from the current second. The first makes revoked_at about 0, so the clock wins the
  // maximum in IssueToken. With a revocation at second 1000 and the clock also at 1000, the issue
  // time is 1001 and the expiry 1001 + 3600 = 4601.
  const struct {
    const char* name;
    std::int64_t revoked_at_from_now;
    std::int64_t issued_from_now;
  } cases[] = {
      {"never revoked", -UnixNow(), 0},
      {"revoked a minute ago", -60, 0},
      {"revoked in this second", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read afresh for each case, so that "this second" is still current when the token is issued.
    const std::int64_t now = UnixNow();
    auto issued = service_->IssueToken("admin", now + c.revoked_at_from_now);
    ASSERT_TRUE(issued.has_value()) << issued.error().Text();
    auto claims = jwt::Verify(issued->token, env_.key, now);
    ASSERT_TRUE(claims.has_value()) << claims.error().Text();
    EXPECT_EQ(claims->at("exp").get<std::int64_t>(), issued->expires);
    EXPECT_GE(issued->expires, now + c.issued_from_now + 3600);
    EXPECT_LE(issued->expires, UnixNow() + c.issued_from_now + 3600);
  }
  // Adding one second to INT64_MAX overflows, which must give an error and not a wrapped, long
  // past expiry.
  EXPECT_FALSE(service_->IssueToken("admin", INT64_MAX).has_value());
}

// Both services use the same name and lifetime, so the key alone decides which token is accepted.
TEST_F(AuthTest, TokenOfAnotherKeyIsRefused) {
  auto token = service_->GenerateTokenFor("admin");
  ASSERT_TRUE(token.has_value());
  FakeEnv restarted{.lifetime = 3600, .key = "second-secret"};
  auto other = auth::Init(restarted);
  auto other_token = other->GenerateTokenFor("admin");
  ASSERT_TRUE(other_token.has_value());
  EXPECT_TRUE(jwt::Verify(*token, restarted.key, UnixNow()).error().Is(jwt::Reason::kBadSignature));
  EXPECT_TRUE(jwt::Verify(*other_token, restarted.key, UnixNow()).has_value());
}

// The empty key is refused by jwt::Sign, whose error IssueToken passes on. The huge lifetime fails
// earlier, when it is added to the current time.
TEST_F(AuthTest, TokenFailsForAnEmptyKeyOrAnOverflowingLifetime) {
  auto unkeyed = auth::Init(FakeEnv{.lifetime = 3600, .key = ""});
  EXPECT_FALSE(unkeyed->GenerateTokenFor("admin").has_value());
  auto forever = auth::Init(FakeEnv{.lifetime = INT64_MAX, .key = "k"});
  EXPECT_FALSE(forever->GenerateTokenFor("admin").has_value());
}

// GetClaims checks the type of the value, not a signature: even a correctly signed token is
// refused while it is still text. Null and the empty value fail the first check, the two strings
// the cast.
TEST_F(AuthTest, ClaimsComeOnlyFromTheGatesValue) {
  auth::TokenClaims verified = {{"exp", 1700003600}, {"name", "admin"}};
  std::any left_by_gate = verified;
  auto claims = service_->GetClaims(&left_by_gate);
  ASSERT_TRUE(claims.has_value());
  EXPECT_EQ(*claims, verified);

  std::any empty;
  std::any foreign = std::string("admin");
  std::any raw_token = std::string(*service_->GenerateTokenFor("admin"));
  const std::vector<const std::any*> refused = {nullptr, &empty, &foreign, &raw_token};
  for (const std::any* value : refused) {
    auto result = service_->GetClaims(value);
    EXPECT_FALSE(result.has_value());
  }
}

}  // namespace
