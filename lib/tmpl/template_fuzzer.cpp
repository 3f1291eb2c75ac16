// libFuzzer target: arbitrary template text, parsed, escaped and rendered with hostile data,
// alone and as a layout around a second template. Built with -DBLOG_FUZZ=ON under clang.
//
// Input: the layout's text, optionally followed by a NUL byte and a page's text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tmpl/template_set.h"

namespace {

using namespace tmpl;

// Values meant to break out of every context; none of them may ever reach the output raw.
ViewData HostileData() {
  Record rec{{"Title", "<xss>\"'&"}, {"URL", "javascript:xss()"}, {"N", 3}};
  return ViewData{
      {"s", "<xss>\"'&`=\n\u2028"},
      {"u", "javascript:xss()"},
      {"n", -12},
      {"b", true},
      {"z", 0},
      {"e", ""},
      {"h", Value::SafeHtml("<i>safe</i>")},
      {"l", List{"a", "<xss>", 7, List{1, 2}}},
      {"m", Map{{"k", "</script><xss>"}, {"j", 2}}},
      {"im", Map{{2, "two"}, {1, "one"}}},
      {"r", rec},
      {"rs", List{rec, rec}},
      {"t", timeutil::MidnightUtc(2024, 2, 29)},
  };
}

TemplateSet MakeSet() {
  TemplateSet set;
  set.AddFunction("embed", MakeFunction([](CallContext& ctx) -> errors::Result<Value> {
                    if (!ctx.HasEmbedded()) return errors::Fail("layout called unexpectedly.");
                    if (auto s = ctx.ExecuteEmbedded(); !s) return std::unexpected(s.error());
                    return Value();
                  }),
                  FunctionOptions{.writes_markup = true});
  set.AddFunction("fail",
                  MakeFunction([]() -> errors::Result<Value> { return errors::Fail("failed"); }));
  set.AddFunction("pair", MakeFunction([](const Value& a, const Value& b) {
                    return Value(List{a, b});
                  }));
  set.AddFunction("add", MakeFunction([](std::int64_t a, std::int64_t b) {
                    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) +
                                                     static_cast<std::uint64_t>(b));
                  }));
  return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  std::string_view layout = input.substr(0, nul);
  std::string_view page =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

  TemplateSet set = MakeSet();
  if (!set.Parse("layout", "layout.html", layout)) return 0;
  if (!set.Parse("page", "page.html", page)) return 0;
  (void)set.Compile();

  static const ViewData kData = HostileData();
  ExecOptions options;
  options.limits.max_output = 1 << 20;
  options.limits.max_steps = 100000;
  std::string out;
  const Template* l = set.Lookup("layout");
  const Template* p = set.Lookup("page");
  if (l != nullptr) (void)set.Execute(*l, kData, out, options);
  if (l != nullptr && p != nullptr) {
    options.embedded = p;
    (void)set.Execute(*l, kData, out, options);
  }
  // A value never reaches the output unescaped: "<xss" can only come from the template text.
  if (input.find("xss") == std::string_view::npos && out.find("<xss") != std::string::npos) {
    std::abort();
  }
  return 0;
}
