#pragma once

#include <memory>

#include "http/handler.h"
#include "internal/server/provider.h"

namespace server {

// The central error handler: every error of every request ends here. Internal errors (every
// error that is not itself a framework error) are logged and mailed when an error address is
// configured; the visitor gets the not-found page (404) or the internal-error page (500).
http::ErrorHandler getErrorHandler(std::shared_ptr<const ServiceProvider> provider);

}  // namespace server
