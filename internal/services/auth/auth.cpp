#include "internal/services/auth/auth.h"

#include <crypt.h>
#include <openssl/crypto.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <semaphore>
#include <thread>
#include <utility>
#include "errors/propagate.h"

namespace auth {
namespace {

constexpr std::string_view kHashPrefix = "$2a$";
constexpr unsigned long kHashCost = 10;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashSize = 60;
// bcrypt's key schedule reads at most this many password bytes.
constexpr std::size_t kPasswordBytesUsed = 72;

// libcrypt's scratch area is 32 KiB: too large for a worker thread's stack.
struct CryptArea {
  crypt_data data{};
  ~CryptArea() { OPENSSL_cleanse(&data, sizeof data); }
};

errors::Status FillRandom(unsigned char* buffer, std::size_t size) {
  while (size > 0) {
    ssize_t got = getrandom(buffer, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errors::Fail(std::string("random source failed: ") + std::strerror(errno));
    }
    buffer += got;
    size -= static_cast<std::size_t>(got);
  }
  return {};
}

// The password as bcrypt sees it: its first 72 bytes, as a C string. Cutting it here keeps
// longer passwords within libcrypt's own length limit without changing the result. Nothing when
// a NUL byte would end the C string early.
std::optional<std::string> BcryptKey(std::string_view password) {
  password = password.substr(0, kPasswordBytesUsed);
  if (password.find('\0') != password.npos) return std::nullopt;
  return std::string(password);
}

// bcrypt takes tens of milliseconds of processor time by design. Many sign-ins at once (an attack
// from many addresses, which the per-address limiter does not stop) would otherwise take every
// core and slow every page; at most half the cores hash at a time, the others stay for pages.
std::counting_semaphore<>& HashingSlots() {
  static std::counting_semaphore<> slots(
      static_cast<std::ptrdiff_t>(std::max(1u, std::thread::hardware_concurrency() / 2)));
  return slots;
}

// The hash of the key under the setting (a salt or a stored hash), or nothing. libcrypt reports
// failure either with a null pointer or with a text that begins with "*".
std::optional<std::string> Crypt(const std::string& key, const std::string& setting) {
  HashingSlots().acquire();
  struct Release {
    ~Release() { HashingSlots().release(); }
  } release;
  auto area = std::make_unique<CryptArea>();
  const char* out =
      crypt_rn(key.c_str(), setting.c_str(), &area->data, static_cast<int>(sizeof area->data));
  if (out == nullptr || out[0] == '*') return std::nullopt;
  return std::string(out);
}

bool IsBcryptHash(std::string_view hash) {
  if (hash.size() != kHashSize) return false;
  for (std::string_view variant : {"$2a$", "$2b$", "$2y$"}) {
    if (hash.starts_with(variant)) return true;
  }
  return false;
}

}  // namespace

Service::Service(Settings settings) : settings_(std::move(settings)) {}

errors::Result<std::string> Service::GeneratePasswordHash(std::string_view password) const {
  auto key = BcryptKey(password);
  if (!key) return errors::Fail("password contains a NUL byte");
  std::array<unsigned char, kSaltBytes> salt{};
  RETURN_IF_ERROR(FillRandom(salt.data(), salt.size()));
  std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};
  const char* made =
      crypt_gensalt_rn(kHashPrefix.data(), kHashCost, reinterpret_cast<const char*>(salt.data()),
                       kSaltBytes, setting.data(), static_cast<int>(setting.size()));
  OPENSSL_cleanse(salt.data(), salt.size());
  if (made == nullptr || made[0] == '*') return errors::Fail("bcrypt salt generation failed");
  auto hash = Crypt(*key, made);
  OPENSSL_cleanse(key->data(), key->size());
  if (!hash || hash->size() != kHashSize) return errors::Fail("bcrypt hashing failed");
  return *hash;
}

bool Service::IsCorrectPassword(std::string_view password, std::string_view hash) const {
  if (!IsBcryptHash(hash)) return false;
  auto key = BcryptKey(password);
  if (!key) return false;  // no hash of ours was ever made from such a password
  auto computed = Crypt(*key, std::string(hash));
  OPENSSL_cleanse(key->data(), key->size());
  return computed && computed->size() == hash.size() &&
         CRYPTO_memcmp(computed->data(), hash.data(), hash.size()) == 0;
}

errors::Result<std::string> Service::GenerateTokenFor(std::string_view username) const {
  ASSIGN_OR_RETURN(auto issued, IssueToken(username, 0));
  return std::move(issued.token);
}

errors::Result<IssuedToken> Service::IssueToken(std::string_view username,
                                                std::int64_t revoked_at) const {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::int64_t after_revocation = 0;
  std::int64_t expiry = 0;
  if (__builtin_add_overflow(revoked_at, 1, &after_revocation) ||
      __builtin_add_overflow(
          std::max(static_cast<std::int64_t>(now.time_since_epoch().count()), after_revocation),
          settings_.jwtLifetime, &expiry)) {
    return errors::Fail("token lifetime is out of range");
  }
  nlohmann::json claims;
  claims["exp"] = expiry;
  claims["name"] = std::string(username);
  ASSIGN_OR_RETURN(auto token, jwt::Sign(claims, settings_.jwtSecretKey));
  return IssuedToken{std::move(token), expiry};
}

errors::Result<TokenClaims> Service::GetClaims(const std::any* user) const {
  if (user == nullptr || !user->has_value()) {
    return errors::Fail("no verified access token in the request");
  }
  const auto* claims = std::any_cast<TokenClaims>(user);
  if (claims == nullptr) return errors::Fail("the request value \"user\" is not an access token");
  return *claims;
}

std::shared_ptr<Service> MakeService(Settings settings) {
  return std::make_shared<Service>(std::move(settings));
}

}  // namespace auth
