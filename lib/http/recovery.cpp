/*
 * Wraps the rest of the chain in a try block and maps each kind of exception to a failed status.
 */
#include "http/recovery.h"

#include <exception>
#include <string>

namespace http {

Middleware Recover() {
  return [](Context&, Next next) -> Task {
    try {
      co_return co_await next();
    } catch (const errors::Error& error) {
      co_return errors::Fail(error);
    } catch (const std::exception& e) {
      co_return errors::Fail(e.what());
    } catch (const std::string& text) {
      co_return errors::Fail(text);
    } catch (const char* text) {
      // A null pointer may be thrown as well and must not be read as text.
      co_return errors::Fail(text == nullptr ? "" : text);
    } catch (...) {
      co_return errors::Fail("unknown failure");
    }
  };
}

}  // namespace http
