#include "internal/server/error_handler.h"

#include <string>

#include "http/context.h"
#include "http/error.h"
#include "internal/server/site.h"
#include "internal/services/env/env.h"
#include "internal/services/mailer/mailer.h"
#include "log/log.h"
#include "tmpl/value.h"

namespace server {
namespace {

constexpr int kNotFound = 404;
constexpr int kInternal = 500;

tmpl::ViewData ErrorPageData(int code) {
  tmpl::ViewData data;
  if (code == kNotFound) {
    data.Set("pageTitle", "Страница не найдена");
    data.Set("code", std::int64_t{kNotFound});
    data.Set("text", "Запрашиваемая вами страница не найдена");
  } else {
    data.Set("pageTitle", "Внутренняя ошибка");
    data.Set("code", std::int64_t{kInternal});
    data.Set("text", "Внутренняя ошибка сервера, идем исправлять...");
  }
  data.Set("headTitle", std::string(site::kTitle));
  return data;
}

std::string MailSubject() { return "AUTO - " + std::string(site::kDomain) + " error"; }

}  // namespace

http::ErrorHandler getErrorHandler(std::shared_ptr<const ServiceProvider> provider) {
  return [provider = std::move(provider), subject = MailSubject()](
             http::Context& ctx, const errors::Error& error) -> errors::Status {
    // Only an unwrapped framework error keeps its own code; everything else is internal.
    int code = http::StatusOf(error).value_or(kInternal);
    if (!error.Text().empty() && code == kInternal) {
      const std::string& address = provider->EnvService()->ErrorsEmail();
      if (!address.empty()) {
        logging::Line(error.Text());
        // The mail is handed over before the page goes out; its own failure leaves no trace.
        (void)provider->MailerService()->Send(address, subject, error.Text());
      }
    }
    int page = code == kNotFound ? kNotFound : kInternal;
    ctx.SetStatus(page);
    return ctx.Render("error", ErrorPageData(page), "_layout");
  };
}

}  // namespace server
