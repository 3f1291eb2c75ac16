#pragma once

#include "http/handler.h"

// Failure recovery: an exception thrown by any later stage, gate, handler or template function
// becomes an error for the error handler, with the exception's text (an errors::Error thrown as
// such is passed on as it is). No stack trace is written anywhere.
namespace http {

Middleware Recover();

}  // namespace http
