// The blog server: build every service, build the HTTP application, serve until killed. Any
// failure on that road ends the process with one line on standard error and exit status 1.
#include <string>

#include "internal/server/server.h"
#include "internal/service_provider/sp.h"
#include "log/log.h"

int main(int argc, char** argv) {
  auto provider = sp::Init(argc, argv);
  if (!provider) logging::Fatal(provider.error().Text());

  auto app = server::Init(*provider);
  if (!app) logging::Fatal(app.error().Text());

  auto listening = app->Listen(":" + (*provider)->EnvService()->AppPort());
  if (!listening) logging::Fatal(listening.error().Text());
  return 0;
}
