// Arbitrary bytes as an HTTP request: through the parser with the server's limits, the framing
// checks, the target split, the router (with a gated prefix), the static-path resolution and the
// context's readers of cookies, query and form. Crashes, sanitizer reports and broken invariants
// (a route under the gated prefix reached by a path the gate does not cover, a resolved static
// file outside its directory) all abort.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <boost/beast/http/parser.hpp>
#include "http/context.h"

#include "http/cors.h"
#include "http/exchange.h"
#include "http/form_binder.h"
#include "http/framing.h"
#include "http/http_date.h"
#include "http/media_type.h"
#include "http/router.h"
#include "http/static_files.h"
#include "http/target.h"
#include "http/text.h"

namespace {

namespace bh = boost::beast::http;

struct Fixture {
  http::Router router;
  std::size_t first_gated_route = 0;
  std::string root;
  std::optional<http::StaticFiles> files;

  Fixture() {
    for (const char* path : {"/metrics", "/", "/tag/:tag", "/article/:article"}) {
      (void)router.Add({http::Method::kGet}, path);
    }
    first_gated_route = 4;
    for (const char* path : {"/admin/", "/admin/login", "/admin/logout", "/admin/article/add",
                             "/admin/article/edit/:id<int>", "/admin/tag/delete/:id<int>"}) {
      (void)router.Add(http::MethodSet::All(), path);
    }
    char pattern[] = "/tmp/http_fuzz_XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    const std::filesystem::path base(pattern);
    std::filesystem::create_directories(base / "web" / "sub");
    std::filesystem::create_directories(base / "outside");
    std::ofstream(base / "web" / "style.css") << "x";
    std::ofstream(base / "web" / "sub" / "index.html") << "x";
    std::ofstream(base / "outside" / "secret") << "x";
    std::filesystem::create_directory_symlink("../outside", base / "web" / "out");
    files.emplace((base / "web").string());
    root = files->Root();
  }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

struct Form {
  std::string title;
  std::int64_t count = 0;
  bool active = false;
  std::vector<std::string> tags;
};

void ExerciseContext(http::Exchange& exchange) {
  http::Context context(exchange);
  (void)context.Cookie("jwt");
  (void)context.Query("q");
  (void)context.QueryAll("tag");
  (void)context.ParamInt("id");
  Form form;
  http::FormBinder<Form> binder;
  binder.Text("title", &Form::title)
      .Int("count", &Form::count)
      .Bool("is_active", &Form::active)
      .Texts("tag", &Form::tags)
      .Ignore("id");
  (void)binder.Bind(context, form);
  (void)http::ParseHttpDate(context.Header("If-Modified-Since"));
  (void)http::AllowedOrigin({"https://*.example.com", "https://blog.example"},
                            context.Header("Origin"));
  context.AddVary(context.Header("Vary"));
  context.SetHeader("X-Echo", context.Header("X-Echo"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& fixture = TheFixture();
  bh::request_parser<bh::string_body, http::FieldAllocator<char>> parser;
  parser.header_limit(4096);
  parser.body_limit(4 * 1024 * 1024);
  parser.eager(true);
  boost::beast::error_code ec;
  std::size_t offset = 0;
  while (offset < size && !parser.is_done()) {
    const std::size_t used = parser.put(boost::asio::buffer(data + offset, size - offset), ec);
    if (ec || used == 0) break;
    offset += used;
  }
  if (!parser.is_header_done()) return 0;
  (void)http::FramingProblem(parser.get().base());

  http::Exchange exchange;
  exchange.request = parser.release();
  const auto target = exchange.request.target();
  const auto parts = http::SplitTarget({target.data(), target.size()});
  if (!parts) return 0;
  exchange.path = parts->path;
  exchange.query = parts->query;

  const auto method_name = exchange.request.method_string();
  const auto method = http::ParseMethod({method_name.data(), method_name.size()});
  if (method) {
    http::RouteMatch match = fixture.router.Match(*method, exchange.path);
    if (match.kind == http::RouteMatch::Kind::kFound && match.route >= fixture.first_gated_route) {
      // Whatever reaches an administrative route went through the gate of its prefix.
      Check(http::text::StartsWithNoCase(exchange.path, "/admin"));
    }
    exchange.params = std::move(match.params);
  }

  if (const auto resolved = fixture.files->Resolve(exchange.path)) {
    Check(resolved->size() > fixture.root.size() && resolved->starts_with(fixture.root + "/"));
    Check(resolved->find("/outside/") == std::string::npos);
  }
  ExerciseContext(exchange);

  // The body parsers on their own, whatever the request said its type was.
  const std::string& body = exchange.request.body();
  (void)http::ParseMultipart(body, "XyZ");
  (void)http::ParseMediaType(body);
  (void)http::ParseCookieHeader(body);
  return 0;
}
