/*
 * Signs claims into a three-segment HS256 token and verifies such tokens. Both directions compute
 * the MAC through the same helper, over the encoded header and claims with the dot between them.
 * Verification goes from cheap to costly: length, segment count, decoding, header, signature, and
 * only then the claims' JSON and times. The first check that fails decides the Reason, so
 * reordering the checks changes which error callers see.
 */
#include "jwt/jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <climits>
#include <optional>

#include "base64/base64.h"

namespace jwt {
namespace {

using nlohmann::json;

constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";
// The size of a SHA-256 digest in bytes; without padding it encodes to 43 characters.
constexpr std::size_t kMacSize = 32;
using Mac = std::array<unsigned char, kMacSize>;

class ReasonCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "jwt"; }
  std::string message(int value) const override {
    switch (static_cast<Reason>(value)) {
      case Reason::kEmptyKey:
        return "token key is empty";
      case Reason::kMalformed:
        return "token is not three base64url segments";
      case Reason::kBadHeader:
        return "token header is not a JSON object";
      case Reason::kUnsupportedAlgorithm:
        return "token algorithm is not HS256";
      case Reason::kBadSignature:
        return "token signature is invalid";
      case Reason::kBadClaims:
        return "token claims are malformed";
      case Reason::kExpired:
        return "token is expired";
      case Reason::kIssuedInFuture:
        return "token is issued in the future";
      case Reason::kNotYetValid:
        return "token is not valid yet";
      case Reason::kTooLong:
        return "token is longer than " + std::to_string(kMaxTokenBytes) + " bytes";
    }
    // Reached just for a value that is no enumerator, since an error code can hold any int.
    return "token is invalid";
  }
};

// The code's own message becomes the error text, so the two stay equal; the tests compare them.
errors::Error Refuse(Reason reason) {
  auto code = make_error_code(reason);
  return errors::Error(code, code.message());
}

std::optional<Mac> Hmac(std::string_view key, std::string_view data) {
  // HMAC takes the key length as an int, so a longer key would be cut by the cast below.
  if (key.size() > INT_MAX) return std::nullopt;
  Mac mac{};
  unsigned int size = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac.data(),
           &size) == nullptr ||
      size != kMacSize) {
    return std::nullopt;
  }
  return mac;
}

// Where a NumericDate claim lies relative to now: below 0 before it, 0 at it, above 0 after it.
// Nothing when the claim is no JSON number.
std::optional<int> CompareWithNow(const json& claim, std::int64_t now) {
  // Unsigned must be tested first, because is_number_integer is true for unsigned values as well.
  // Read as signed, an "exp" of 18446744073709551615 would turn into -1 and count as expired.
  if (claim.is_number_unsigned()) {
    const auto value = claim.get<std::uint64_t>();
    // The test for a negative now comes before the cast, which would turn it into a huge positive
    // number.
    if (now < 0 || value > static_cast<std::uint64_t>(now)) return 1;
    return value == static_cast<std::uint64_t>(now) ? 0 : -1;
  }
  if (claim.is_number_integer()) {
    const auto value = claim.get<std::int64_t>();
    return (value > now) - (value < now);
  }
  if (claim.is_number_float()) {
    const double value = claim.get<double>();
    // Fractions count: 1699999999.5 lies before 1700000000 and gives -1.
    const double at = static_cast<double>(now);
    return (value > at) - (value < at);
  }
  return std::nullopt;
}

// Applies the rules in table order and returns the first failure, or nothing when all present
// claims hold. A token both expired and issued in the future is therefore reported as kExpired. An
// "exp" equal to now (order 0) fails, while "iat" and "nbf" equal to now pass.
std::optional<Reason> CheckTimeClaims(const json& claims, std::int64_t now) {
  struct Rule {
    const char* name;
    bool (*holds)(int);
    Reason failure;
  };
  static constexpr Rule kRules[] = {
      {"exp", [](int order) { return order > 0; }, Reason::kExpired},
      {"iat", [](int order) { return order <= 0; }, Reason::kIssuedInFuture},
      {"nbf", [](int order) { return order <= 0; }, Reason::kNotYetValid},
  };
  for (const Rule& rule : kRules) {
    auto it = claims.find(rule.name);
    if (it == claims.end()) continue;
    auto order = CompareWithNow(*it, now);
    // A claim that is present but null lands here; it is not treated as absent.
    if (!order) return Reason::kBadClaims;
    if (!rule.holds(*order)) return rule.failure;
  }
  return std::nullopt;
}

// Whether arrays and objects in the JSON text nest no deeper than kMaxJsonDepth, by one pass
// over its bytes that skips strings (brackets inside them do not count). Malformed text is left
// for the parser to refuse.
bool NestsWithinDepth(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote perhaps
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The count is raised before the comparison, so 16 open brackets pass and the 17th is
      // refused.
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == ']' || c == '}') {
      // An unmatched closing bracket can take the depth below zero; the parser refuses such text
      // at that bracket.
      --depth;
    }
  }
  return true;
}

// The JSON value of the bytes, or a null when they are no JSON text or nest too deep (which no
// caller accepts).
json ParseJson(const std::string& bytes) {
  // Must run before the parser, so that the nesting the parser and the value's destructor meet is
  // bounded.
  if (!NestsWithinDepth(bytes)) return json();
  // Without exceptions, a syntax error comes back as a discarded value, which is turned into null
  // below.
  json value = json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  return value.is_discarded() ? json() : value;
}

}  // namespace

const std::error_category& Category() {
  // Error categories compare by address, so every code must refer to this one object. Its
  // initialization is thread-safe.
  static const ReasonCategory category;
  return category;
}

// Together with the is_error_code_enum specialization in the header, this lets a Reason convert to
// std::error_code implicitly.
std::error_code make_error_code(Reason reason) { return {static_cast<int>(reason), Category()}; }

errors::Result<std::string> Sign(const json& claims, std::string_view key) {
  if (key.empty()) return errors::Fail(Refuse(Reason::kEmptyKey));
  if (!claims.is_object()) return errors::Fail("token claims must be a JSON object");
  std::string payload;
  try {
    // dump() throws on strings that are not valid UTF-8; the exception becomes an ordinary error
    // here. Object members are kept in a sorted map, so equal claims give equal text.
    payload = claims.dump();
  } catch (const json::exception& e) {
    return errors::Fail(std::string("token claims cannot be encoded: ") + e.what());
  }
  std::string token = base64::UrlEncode(kHeader);
  token += '.';
  token += base64::UrlEncode(payload);
  // The MAC has to be taken now, while the token holds just "header.claims"; the second dot is not
  // part of the signed text.
  auto mac = Hmac(key, token);
  if (!mac) return errors::Fail("token signing failed");
  token += '.';
  token +=
      base64::UrlEncode(std::string_view(reinterpret_cast<const char*>(mac->data()), kMacSize));
  return token;
}

errors::Result<TokenClaims> Verify(std::string_view token, std::string_view key, std::int64_t now) {
  if (key.empty()) return errors::Fail(Refuse(Reason::kEmptyKey));
  if (token.size() > kMaxTokenBytes) return errors::Fail(Refuse(Reason::kTooLong));
  const auto first = token.find('.');
  const auto second = first == token.npos ? token.npos : token.find('.', first + 1);
  // Exactly two dots are required. For "a.b.c" they are at 1 and 3, and the segments start at 0, 2
  // and 4. A token ending in its second dot still gets this far, with an empty signature segment.
  if (second == token.npos || token.find('.', second + 1) != token.npos) {
    return errors::Fail(Refuse(Reason::kMalformed));
  }
  auto header_bytes = base64::UrlDecode(token.substr(0, first));
  auto claims_bytes = base64::UrlDecode(token.substr(first + 1, second - first - 1));
  auto signature = base64::UrlDecode(token.substr(second + 1));
  if (!header_bytes || !claims_bytes || !signature) {
    return errors::Fail(Refuse(Reason::kMalformed));
  }

  const json header = ParseJson(*header_bytes);
  if (!header.is_object()) return errors::Fail(Refuse(Reason::kBadHeader));
  auto alg = header.find("alg");
  // The type is checked before get_ref, which throws on a value that is not a string. The
  // comparison is exact, so "hs256" is refused.
  if (alg == header.end() || !alg->is_string() || alg->get_ref<const std::string&>() != "HS256") {
    return errors::Fail(Refuse(Reason::kUnsupportedAlgorithm));
  }

  // The MAC covers the received characters, not re-encoded JSON, so a signer may use other spacing
  // or member order.
  auto expected = Hmac(key, token.substr(0, second));
  // The size check must precede the comparison, which reads 32 bytes from both sides.
  // CRYPTO_memcmp takes the same time wherever the first difference lies.
  if (!expected || signature->size() != kMacSize ||
      CRYPTO_memcmp(signature->data(), expected->data(), kMacSize) != 0) {
    return errors::Fail(Refuse(Reason::kBadSignature));
  }

  // Claims are parsed only once the signature matches, so a forged token is reported as
  // kBadSignature even when its claims are also malformed or expired.
  const json claims = ParseJson(*claims_bytes);
  if (!claims.is_object()) return errors::Fail(Refuse(Reason::kBadClaims));
  if (auto failure = CheckTimeClaims(claims, now)) return errors::Fail(Refuse(*failure));

  TokenClaims result;
  // Names and values are copied, so the result does not depend on the parsed document or the token
  // text.
  for (const auto& [name, value] : claims.items()) result.emplace(name, value);
  return result;
}

}  // namespace jwt
