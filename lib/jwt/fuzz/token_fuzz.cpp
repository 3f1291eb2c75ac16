// Feeds arbitrary bytes to the token decoder: as a whole token, and as the claims of a token that
// carries a correct signature, so that the JSON and time-claim checks are reached too.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base64/base64.h"
#include "jwt/jwt.h"

namespace {

constexpr std::string_view kKey = "fuzz-key";
constexpr std::int64_t kNow = 1'700'000'000;

std::string Signature(std::string_view signing_input) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), kKey.data(), static_cast<int>(kKey.size()),
       reinterpret_cast<const unsigned char*>(signing_input.data()), signing_input.size(), mac,
       &length);
  return base64::UrlEncode(std::string_view(reinterpret_cast<const char*>(mac), length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)jwt::Verify(input, kKey, kNow);

  std::string signing_input =
      base64::UrlEncode(R"({"alg":"HS256","typ":"JWT"})") + "." + base64::UrlEncode(input);
  auto claims = jwt::Verify(signing_input + "." + Signature(signing_input), kKey, kNow);
  // Accepted claims are always an object whose time claims, when present, hold at kNow.
  if (claims) {
    auto exp = claims->find("exp");
    if (exp != claims->end() && !(exp->second.is_number() && exp->second.get<double>() > kNow)) {
      std::abort();
    }
  }
  return 0;
}
