#include "internal/server/views_adapter.h"

#include <string>

#include "errors/errors.h"
#include "internal/server/views.h"
#include "internal/services/env/env.h"
#include "tmpl/value.h"

namespace server {
namespace {

// The site's engine behind the framework's interface. It owns the configuration the template
// functions read, so the engine can never outlive it.
class SiteViews final : public http::Views {
 public:
  explicit SiteViews(std::shared_ptr<const env::Service> env)
      : env_(std::move(env)), engine_(GetViewsEngine(*env_)) {
    LoadViews(engine_);
  }

  errors::Result<std::string> Render(std::string_view name, const tmpl::ViewData& data,
                                     std::string_view layout) const override {
    std::string page;
    auto rendered = engine_.Render(page, name, data, layout);
    if (!rendered) return errors::Fail(errors::Wrap("failed to render: ", rendered.error()));
    return page;
  }

 private:
  std::shared_ptr<const env::Service> env_;
  tmpl::Views engine_;
};

}  // namespace

std::shared_ptr<const http::Views> MakeViews(std::shared_ptr<const env::Service> env) {
  return std::make_shared<SiteViews>(std::move(env));
}

}  // namespace server
