#pragma once

#include <memory>

#include "http/handler.h"
#include "internal/server/provider.h"
#include "internal/services/mailer/report_outbox.h"

namespace server {

// The central error handler: every error of every request ends here. Internal errors (every
// error that is not itself a framework error) are logged and mailed when an error address is
// configured; the visitor gets the not-found page (404) or the internal-error page (500).
//
// Each internal error writes its log line at once; its mail goes through an outbox of the
// handler's own (see mailer::ReportOutbox), so the page never waits for the mail server and a
// storm of one error sends one mail per window (ten minutes unless `mails` says otherwise), the
// later occurrences summed up in the next mail of that text. The outbox stops, giving waiting
// mails a short chance to go, when the last copy of the handler is destroyed.
http::ErrorHandler getErrorHandler(std::shared_ptr<const ServiceProvider> provider,
                                   mailer::OutboxSettings mails = {});

}  // namespace server
