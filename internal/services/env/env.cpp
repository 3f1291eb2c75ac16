/*
 * Builds one immutable settings object from a dotenv text and an environment lookup. Init takes
 * the path from the command line and hands it to Load, which reads the file and passes its text to
 * Decode. Decode parses the text, lets Effective apply the overrides, then fills the object from
 * two tables that tie a key to a private field. Nothing is published until all integers have
 * converted, so a caller gets a complete object or an error.
 */
#include "internal/services/env/env.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "errors/propagate.h"
#include "flags/flags.h"
#include "internal/services/env/integer.h"
#include "internal/services/env/read_file.h"

namespace env {
namespace {

// Works on ASCII byte ranges, so the process locale has no influence: "db_host" becomes "DB_HOST",
// and bytes outside a to z pass through.
std::string UpperAscii(std::string_view s) {
  std::string upper(s);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// The file's settings with the environment's overrides applied.
dotenv::Values Effective(const dotenv::Values& file, const dotenv::Lookup& environment) {
  dotenv::Values effective;
  for (const dotenv::Entry& entry : file.Entries()) {
    // The loop runs over the file's entries, which is why a variable without a line in the file
    // has no effect.
    std::optional<std::string> variable = environment(UpperAscii(entry.key));
    bool overrides = variable.has_value() && !variable->empty();
    // The entry keeps the file's spelling of its key; the capitals serve just the variable lookup.
    effective.Set(entry.key, overrides ? std::move(*variable) : entry.value);
  }
  return effective;
}

}  // namespace

errors::Result<std::shared_ptr<const Service>> Decode(std::string_view file_text,
                                                      const dotenv::Lookup& environment) {
  // The tables sit inside Decode because this friend may name the private fields. A new setting
  // needs its field and accessor plus a row here or in kIntegers; without a row it keeps its
  // default.
  static constexpr std::pair<std::string_view, std::string Service::*> kTexts[] = {
      {"APP_PORT", &Service::appPort},
      {"DB_HOST", &Service::dbHost},
      {"DB_PORT", &Service::dbPort},
      {"DB_NAME", &Service::dbName},
      {"DB_USER", &Service::dbUser},
      {"DB_PASSWORD", &Service::dbPassword},
      {"CORS_ALLOW_ORIGING", &Service::corsAllowOrigins},
      {"CORS_ALLOW_METHODS", &Service::corsAllowMethods},
      {"JWT_SECRET_KEY", &Service::jwtSecretKey},
      {"JWT_COOKIE", &Service::jwtCookie},
      {"BASIC_AUTH_USER", &Service::basicAuthUser},
      {"BASIC_AUTH_PASSWORD", &Service::basicAuthPassword},
      {"TRUSTED_PROXIES", &Service::trustedProxies},
      {"SMTP_HOST", &Service::smtpHost},
      {"SMTP_PORT", &Service::smtpPort},
      {"SMTP_USER", &Service::smtpUser},
      {"SMTP_PASSWORD", &Service::smtpPassword},
      {"ERRORS_EMAIL", &Service::errorsEmail},
      {"GA_KEY", &Service::gaKey},
      {"MEDIA_DIR", &Service::mediaDir},
      {"SITE_URL", &Service::siteURL},
      {"SITE_TITLE", &Service::siteTitle},
      {"SITE_DESCRIPTION", &Service::siteDescription},
      {"SITE_KEYWORDS", &Service::siteKeywords},
  };
  static constexpr std::pair<std::string_view, std::int64_t Service::*> kIntegers[] = {
      {"DB_MAX_OPEN_CONNS", &Service::dbMaxOpenConns},
      {"DB_MAX_IDLE_CONNS", &Service::dbMaxIdleConns},
      {"DB_MAX_CONN_LIFETIME", &Service::dbMaxConnLifetime},
      {"DB_MAX_IDLE_CONN_LIFETIME", &Service::dbMaxIdleConnLifetime},
      {"JWT_LIFETIME", &Service::jwtLifeTime},
      {"STATIC_VERSION", &Service::staticVersion},
      {"BODY_TIMEOUT", &Service::bodyTimeout},
      {"BODY_MIN_RATE", &Service::bodyMinRate},
      {"MAX_CONNS_PER_IP", &Service::maxConnsPerIP},
  };

  errors::Result<dotenv::Values> file = dotenv::Parse(file_text, environment);
  if (!file) return errors::Fail(errors::Wrap("While parsing config: ", file.error()));
  const dotenv::Values values = Effective(*file, environment);

  // The constructor is private, so std::make_shared could not reach it.
  std::shared_ptr<Service> service(new Service());
  for (const auto& [key, field] : kTexts) {
    if (const std::string* value = values.Find(key)) (*service).*field = *value;
  }
  std::vector<std::string> problems;
  for (const auto& [key, field] : kIntegers) {
    const std::string* value = values.Find(key);
    // Absent differs from empty: a missing key skips conversion, while "KEY=" goes through
    // ParseInteger and gives 0.
    if (value == nullptr) continue;
    std::expected<std::int64_t, std::string> number = ParseInteger(*value);
    if (number) {
      (*service).*field = *number;
    } else {
      // Names the table's key, so a bad "jwt_lifetime" line is reported as 'JWT_LIFETIME'. The
      // loop goes on, to gather all failures in one pass.
      problems.push_back("* cannot parse '" + std::string(key) + "' as int: " + number.error());
    }
  }
  if (!problems.empty()) {
    // Table order is not alphabetical; as the lines share one prefix, sorting them orders them by
    // key.
    std::sort(problems.begin(), problems.end());
    std::string text = std::to_string(problems.size()) + " error(s) decoding:\n\n";
    for (std::size_t i = 0; i < problems.size(); ++i) {
      if (i > 0) text += '\n';
      text += problems[i];
    }
    return errors::Fail(std::move(text));
  }
  return std::shared_ptr<const Service>(std::move(service));
}

errors::Result<std::shared_ptr<const Service>> Load(const std::string& path,
                                                    const dotenv::Lookup& environment) {
  ASSIGN_OR_RETURN(std::string text, ReadFile(path));
  return Decode(text, environment);
}

errors::Result<std::shared_ptr<const Service>> Init(int argc, const char* const* argv) {
  const flags::TextOption options[] = {{"config", "Path to .env config file", ""}};
  flags::Parsed parsed = flags::ParseOrExit(options, argc, argv);
  std::string path = parsed.Value("config");
  // The option's default is the empty text, so leaving it out and writing "-config=" arrive here
  // alike.
  if (path.empty()) path = kDefaultConfigPath;
  return Load(path, dotenv::ProcessEnvironment);
}

}  // namespace env
