/*
 * Takes a request through the middleware stages, the router, the matched route's gates and its
 * handler, and turns an error that comes back into an answer. Both chains give a middleware a Next
 * holding the index of the following link, so it continues by calling that and ends the request
 * early by not calling it. The chains hold only references, so a chain must outlive the tasks
 * started from it. Failures travel back as a status, or as an exception that Run converts to one,
 * before HandleError writes the answer.
 */
#include "http/pipeline.h"

#include <algorithm>
#include <exception>

#include "http/error.h"
#include "http/exchange.h"
#include "http/text.h"

namespace http {
namespace {

// An error that carries a status shows its own text to the client. Any other becomes a 500 with a
// fixed text, so internal details do not reach the answer.
errors::Status DefaultErrorHandler(Context& context, const errors::Error& error) {
  const std::optional<int> status = StatusOf(error);
  context.SetStatus(status.value_or(500));
  context.SendText(status ? error.Text() : std::string("Internal Server Error"));
  return {};
}

// The route's gates, then its handler.
class RouteChain final : public Next::Chain {
 public:
  explicit RouteChain(const Pipeline::Route& route) : route_(route) {}

  // An index past the last gate means the handler: with two gates, 0 and 1 run the gates and 2 the
  // handler.
  Task Run(Context& context, std::size_t index) const override {
    if (index < route_.gates.size()) {
      return route_.gates[index](context, Next(*this, context, index + 1));
    }
    return route_.handler(context);
  }

 private:
  const Pipeline::Route& route_;
};

// The middleware stages, then the router.
class StageChain final : public Next::Chain {
 public:
  explicit StageChain(const Pipeline& pipeline) : pipeline_(pipeline) {}

  Task Run(Context& context, std::size_t index) const override {
    // Skipped stages cost no Next of their own. If stage 1 has a prefix that does not match, the
    // Next made by stage 0 starts at 1, moves on to 2 and runs that.
    for (; index < pipeline_.stages.size(); ++index) {
      const Pipeline::Stage& stage = pipeline_.stages[index];
      if (stage.has_prefix && !text::StartsWithNoCase(context.Path(), stage.prefix)) continue;
      return stage.middleware(context, Next(*this, context, index + 1));
    }
    return Dispatch(context);
  }

 private:
  // A plain call, not a coroutine: the matched route's own task is the answer, so that a route
  // without gates costs no frame here.
  Task Dispatch(Context& context) const {
    const std::optional<Method> method = context.Method();
    if (!method) return Failed(FrameworkError(400, "Invalid http method"));
    // A request with a body was matched already, for its body limit.
    std::optional<RouteMatch>& early = context.Internal().route;
    RouteMatch match = early ? std::move(*early) : pipeline_.router.Match(*method, context.Path());
    switch (match.kind) {
      case RouteMatch::Kind::kFound: {
        // Set before the gates run, so that they see the route's parameters as the handler does.
        context.Internal().params = std::move(match.params);
        const Pipeline::Route& route = pipeline_.routes[match.route];
        if (route.gates.empty()) return route.handler(context);
        return ThroughGates(route, context);
      }
      case RouteMatch::Kind::kMethodNotAllowed:
        // The error below is given only a status and a text, so the header goes onto the context
        // here.
        context.SetHeader("Allow", AllowHeader(match.allowed));
        return Failed(FrameworkError(405, "Method Not Allowed"));
      case RouteMatch::Kind::kNotFound:
        break;
    }
    return Failed(FrameworkError(
        404, "Cannot " + std::string(context.MethodName()) + " " + std::string(context.Path())));
  }

  // The gates hold on to the chain through their Next: it lives in this frame.
  static Task ThroughGates(const Pipeline::Route& route, Context& context) {
    const RouteChain chain(route);
    // Awaited rather than returned: returning the task would end this frame, and the chain with
    // it, while the gates still refer to it.
    co_return co_await chain.Run(context, 0);
  }

  static Task Failed(errors::Error error) { co_return errors::Fail(std::move(error)); }

  const Pipeline& pipeline_;
};

}  // namespace

// An empty handler stays empty, so a caller can still test the result; wrapping it would hide that
// until the first request.
AsyncHandler OnWorkerPool(Handler handler) {
  if (!handler) return nullptr;
  return [handler = std::move(handler)](Context& context) -> Task {
    co_return co_await context.Blocking([&] { return handler(context); });
  };
}

boost::asio::awaitable<void> Pipeline::Run(Context& context) const {
  context.Internal().trusted_proxies = &trusted_proxies;
  errors::Status status;
  // The last line of defence: a recovery stage normally turns failures into errors first.
  try {
    // The temporary chain lives until the whole co_await expression is done, so the references to
    // it hold.
    status = co_await StageChain(*this).Run(context, 0);
  } catch (const std::exception& e) {
    status = errors::Fail(e.what());
  } catch (...) {
    status = errors::Fail("unknown failure");
  }
  // Handled after the try block because co_await is not allowed inside a catch handler.
  if (!status) co_await HandleError(context, status.error());
}

std::size_t Pipeline::BodyLimit(const RouteMatch& match) const {
  // Only a found match has a route index that may be used on routes.
  if (match.kind != RouteMatch::Kind::kFound) return settings.body_limit;
  return routes[match.route].body_limit.value_or(settings.body_limit);
}

boost::asio::awaitable<void> Pipeline::HandleError(Context& context,
                                                   const errors::Error& error) const {
  context.Internal().trusted_proxies = &trusted_proxies;
  // The lambda may capture by reference, as this coroutine is suspended until the call is over. It
  // catches everything itself, so a throwing handler ends as a failed status.
  const errors::Status handled = co_await context.Blocking([&]() -> errors::Status {
    try {
      return settings.error_handler ? settings.error_handler(context, error)
                                    : DefaultErrorHandler(context, error);
    } catch (...) {
      return errors::Fail("error handler failed");
    }
  });
  if (!handled) {
    context.SetStatus(500);
    // A body written before the failure is kept, but goes out with status 500.
    if (context.ResponseBody().empty()) context.SendText("Internal Server Error");
  }
}

}  // namespace http
