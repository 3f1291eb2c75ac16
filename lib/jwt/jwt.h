#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include <nlohmann/json.hpp>

#include "errors/errors.h"

// Access tokens in the compact JSON Web Signature form, signed with HMAC-SHA256 and nothing else:
// base64url(header) "." base64url(claims) "." base64url(signature), no padding. Signing writes
// the header {"alg":"HS256","typ":"JWT"} and the claims with their members in alphabetical order;
// verification accepts only tokens whose header names HS256, whatever else it may claim.
namespace jwt {

// The claims of a verified token, by member name.
using TokenClaims = std::map<std::string, nlohmann::json, std::less<>>;

// The request-local key (http::Context::SetLocal) under which the access gate leaves a request's
// verified TokenClaims for the handlers behind it; declared here, once, for both sides.
inline constexpr std::string_view kClaimsLocal = "user";

// Why a token was refused; the codes of Verify's errors (compare with Error::Is).
enum class Reason {
  kEmptyKey = 1,          // an empty key would accept tokens that anyone can sign
  kMalformed,             // not three segments of canonical base64url
  kBadHeader,             // the header is not a JSON object
  kUnsupportedAlgorithm,  // the header's "alg" is missing or not "HS256"
  kBadSignature,          // the signature does not match the key
  kBadClaims,             // the claims are not a JSON object, or a time claim is no number
  kExpired,               // "exp" does not lie after now
  kIssuedInFuture,        // "iat" lies after now
  kNotYetValid,           // "nbf" lies after now
  kTooLong,               // longer than kMaxTokenBytes
};

// Bounds checked before anything of a token is decoded or parsed. A token this codec signs is a
// few hundred bytes and its JSON one level deep; one that arrives in a cookie is limited by the
// request's header budget anyway, and the decoder does not rely on its callers for that.
inline constexpr std::size_t kMaxTokenBytes = 4096;
// Header or claims nested deeper than this (arrays and objects) are refused unparsed, as
// kBadHeader or kBadClaims.
inline constexpr int kMaxJsonDepth = 16;

const std::error_category& Category();
std::error_code make_error_code(Reason reason);

// The signed token for these claims, which must be a JSON object. Fails for an empty key, for
// claims that are no object, and for texts that are not valid UTF-8.
errors::Result<std::string> Sign(const nlohmann::json& claims, std::string_view key);

// The claims of the token, if it is an HS256 token signed with this key (compared in constant
// time) whose time claims hold at now (whole seconds since the Unix epoch): "exp" after now,
// "iat" and "nbf" not after now, each only when present. The error's code is a Reason. The cost
// is linear in the token's length, which kMaxTokenBytes bounds.
errors::Result<TokenClaims> Verify(std::string_view token, std::string_view key, std::int64_t now);

}  // namespace jwt

template <>
struct std::is_error_code_enum<jwt::Reason> : std::true_type {};
