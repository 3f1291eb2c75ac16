#include "http/recovery.h"

#include <exception>
#include <string>

namespace http {

Middleware Recover() {
  return [](Context&, const Next& next) -> errors::Status {
    try {
      return next();
    } catch (const errors::Error& error) {
      return errors::Fail(error);
    } catch (const std::exception& e) {
      return errors::Fail(e.what());
    } catch (const std::string& text) {
      return errors::Fail(text);
    } catch (const char* text) {
      return errors::Fail(text == nullptr ? "" : text);
    } catch (...) {
      return errors::Fail("unknown failure");
    }
  };
}

}  // namespace http
