#include "internal/server/error_handler.h"

#include <string>

#include "http/context.h"
#include "http/error.h"
#include "internal/services/env/env.h"
#include "internal/services/handler/admin/media.h"
#include "internal/services/mailer/mailer.h"
#include "log/log.h"
#include "tmpl/value.h"

namespace server {
namespace {

constexpr int kNotFound = 404;
constexpr int kInternal = 500;

tmpl::ViewData ErrorPageData(int code, const site::Settings& site) {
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
  data.Set("headTitle", site.title);
  return data;
}

std::string MailSubject(const site::Settings& site) { return "AUTO - " + site.host + " error"; }

}  // namespace

http::ErrorHandler getErrorHandler(std::shared_ptr<const ServiceProvider> provider,
                                   mailer::OutboxSettings mails) {
  // The outbox's thread asks the provider for the address and the mailer when it sends, as the
  // handler did before it mailed itself.
  auto outbox = std::make_shared<mailer::ReportOutbox>(
      [provider, subject = MailSubject(provider->SiteSettings())](std::string_view body,
                                                                  std::stop_token stop) {
        const std::string& address = provider->EnvService()->ErrorsEmail();
        return provider->MailerService()->Send(address, subject, body, std::move(stop));
      },
      mails);
  return [provider = std::move(provider), outbox = std::move(outbox)](
             http::Context& ctx, const errors::Error& error) -> errors::Status {
    if (admin::AnswerRefusedUpload(ctx, error)) return {};
    // Only an unwrapped framework error keeps its own code; everything else is internal.
    int code = http::StatusOf(error).value_or(kInternal);
    if (!error.Text().empty() && code == kInternal) {
      const std::string& address = provider->EnvService()->ErrorsEmail();
      if (!address.empty()) {
        logging::Line(error.Text());
        // Handed to the outbox, never waited for; a failed mail leaves no trace.
        outbox->Report(error.Text());
      }
    }
    int page = code == kNotFound ? kNotFound : kInternal;
    ctx.SetStatus(page);
    return ctx.Render("error", ErrorPageData(page, provider->SiteSettings()), "_layout");
  };
}

}  // namespace server
