#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dotenv/dotenv.h"
#include "errors/errors.h"
#include "internal/services/handler/admin/collaborators.h"

// The configuration service: the system's settings, read once at start-up from a dotenv file
// whose values environment variables may override, and fixed from then on.
namespace env {

// The file read when the option `config` is absent or empty, relative to the working directory.
inline constexpr std::string_view kDefaultConfigPath = "../../.env";

class Service;

// Reads the option `config` from the command line, then the file it names (see Load) with the
// process environment. "-h", "-help" and "--help" print the usage and end the process with
// status 0; an unknown option or a missing value prints an error and the usage and ends it with
// status 2. Arguments after the options are ignored.
errors::Result<std::shared_ptr<const Service>> Init(int argc, const char* const* argv);

// Reads the file at path and decodes it (see Decode). A file that cannot be read gives the
// operating system's error naming the path ("open ../../.env: no such file or directory").
errors::Result<std::shared_ptr<const Service>> Load(const std::string& path,
                                                    const dotenv::Lookup& environment);

// Builds the settings from the text of a configuration file:
//  1. the text is parsed as a dotenv file; its errors come back behind "While parsing config: ";
//  2. every key the file names is overridden by the environment variable of the key's name in
//     capital letters when that is set and not empty; variables of keys the file does not name
//     are never read;
//  3. each setting takes the value of its key (compared without case); texts are kept as they
//     are, integers are read as literals (see ParseInteger); a key missing from the file leaves
//     the empty text or 0, and keys that are not settings are ignored.
// The conversion errors of all integers come back together:
// "2 error(s) decoding:\n\n* cannot parse 'DB_MAX_OPEN_CONNS' as int: ...\n* ...", keys sorted.
errors::Result<std::shared_ptr<const Service>> Decode(std::string_view file_text,
                                                      const dotenv::Lookup& environment);

// Read-only after construction, so any number of threads may call the accessors.
class Service final : public admin::EnvService {
 public:
  const std::string& AppPort() const { return appPort; }
  const std::string& DBHost() const { return dbHost; }
  const std::string& DBPort() const { return dbPort; }
  const std::string& DBName() const { return dbName; }
  const std::string& DBUser() const { return dbUser; }
  const std::string& DBPassword() const { return dbPassword; }
  std::int64_t DBMaxOpenConns() const { return dbMaxOpenConns; }
  std::int64_t DBMaxIdleConns() const { return dbMaxIdleConns; }
  std::int64_t DBMaxConnLifetime() const { return dbMaxConnLifetime; }
  std::int64_t DBMaxIdleConnLifetime() const { return dbMaxIdleConnLifetime; }
  const std::string& CORSAllowOrigins() const { return corsAllowOrigins; }
  const std::string& CORSAllowMethods() const { return corsAllowMethods; }
  const std::string& JWTSecretKey() const { return jwtSecretKey; }
  std::int64_t JWTLifetime() const override { return jwtLifeTime; }
  const std::string& JWTCookie() const override { return jwtCookie; }
  const std::string& BasicAuthUser() const { return basicAuthUser; }
  const std::string& BasicAuthPassword() const { return basicAuthPassword; }
  // "TRUSTED_PROXIES": comma-separated addresses of the proxies whose forwarding headers name
  // the client; empty (or absent): none, every TCP peer is the client.
  const std::string& TrustedProxies() const { return trustedProxies; }
  const std::string& SMTPHost() const { return smtpHost; }
  const std::string& SMTPPort() const { return smtpPort; }
  const std::string& SMTPUser() const { return smtpUser; }
  const std::string& SMTPPassword() const { return smtpPassword; }
  const std::string& ErrorsEmail() const { return errorsEmail; }
  const std::string& GAKey() const { return gaKey; }
  std::int64_t StaticVersion() const { return staticVersion; }
  // Optional limits on the clients' connections; 0 (or a key the file does not name) leaves the
  // server's default, which the README gives.
  std::int64_t BodyTimeout() const { return bodyTimeout; }  // seconds
  std::int64_t BodyMinRate() const { return bodyMinRate; }  // bytes a second
  std::int64_t MaxConnsPerIP() const { return maxConnsPerIP; }
  // "MEDIA_DIR": where uploaded pictures are stored and served from; empty (or absent): the
  // directory "media" below the working directory (see media::DirectoryOf).
  const std::string& MediaDir() const { return mediaDir; }
  // The site's public address and texts (see site::Resolve): "SITE_URL", "SITE_TITLE",
  // "SITE_DESCRIPTION", "SITE_KEYWORDS"; empty (or absent): the texts chosen at build time.
  const std::string& SiteURL() const { return siteURL; }
  const std::string& SiteTitle() const { return siteTitle; }
  const std::string& SiteDescription() const { return siteDescription; }
  const std::string& SiteKeywords() const { return siteKeywords; }

 private:
  friend errors::Result<std::shared_ptr<const Service>> Decode(std::string_view,
                                                               const dotenv::Lookup&);
  Service() = default;

  std::string appPort;
  std::string dbHost;
  std::string dbPort;
  std::string dbName;
  std::string dbUser;
  std::string dbPassword;
  std::int64_t dbMaxOpenConns = 0;
  std::int64_t dbMaxIdleConns = 0;
  std::int64_t dbMaxConnLifetime = 0;
  std::int64_t dbMaxIdleConnLifetime = 0;
  std::string corsAllowOrigins;  // key "CORS_ALLOW_ORIGING", with a final G
  std::string corsAllowMethods;
  std::string jwtSecretKey;
  std::int64_t jwtLifeTime = 0;
  std::string jwtCookie;
  std::string basicAuthUser;
  std::string basicAuthPassword;
  std::string trustedProxies;
  std::string smtpHost;
  std::string smtpPort;
  std::string smtpUser;
  std::string smtpPassword;
  std::string errorsEmail;
  std::string gaKey;
  std::int64_t staticVersion = 0;
  std::int64_t bodyTimeout = 0;
  std::int64_t bodyMinRate = 0;
  std::int64_t maxConnsPerIP = 0;
  std::string mediaDir;
  std::string siteURL;
  std::string siteTitle;
  std::string siteDescription;
  std::string siteKeywords;
};

}  // namespace env
