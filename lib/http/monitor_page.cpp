/*
 * Builds the monitoring page and its Content-Security-Policy from constant pieces of text.
 * MonitorPage joins the pieces in order around the escaped title and the finished script, while
 * MonitorPagePolicy hashes the same style and script texts. Both must be called with the same
 * refresh: the delay is written into the script, so another value gives another digest and the
 * browser refuses to run it. In the browser the script polls the page's own path for JSON and
 * redraws its charts from each answer.
 */
#include <string>
#include <string_view>

#include <openssl/sha.h>

#include "base64/base64.h"
#include "escape/markup.h"
#include "http/monitor.h"

namespace http {
namespace {

// Ends inside the title element, so the caller's title must follow directly and must already be
// escaped.
constexpr std::string_view kHead = R"page(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>)page";

// Ends right at the opening tag, so that the element's text is exactly kStyle, including the line
// breaks at its start and end. A byte added after the tag would be part of the element but not of
// the digest.
constexpr std::string_view kAfterTitle = "</title>\n<style>";

// The text of the style element; its digest is in the page's policy.
constexpr std::string_view kStyle = R"page(
body{margin:0;padding:24px;background:#f4f5f7;color:#222;font:14px/1.4 system-ui,sans-serif}
h1{margin:0 0 20px;font-size:22px;font-weight:600}
.grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(300px,1fr));gap:16px}
.card{background:#fff;border-radius:8px;padding:14px 16px;box-shadow:0 1px 3px rgba(0,0,0,.12)}
.label{color:#666;font-size:12px;text-transform:uppercase;letter-spacing:.04em}
.value{font-size:24px;font-weight:600;margin:4px 0 8px}
canvas{width:100%;height:90px;display:block}
.stale{opacity:.5}
)page";

// Begins with the closing tag for the same reason, and ends inside the heading, where the title
// goes a second time.
constexpr std::string_view kAfterStyle = R"page(</style>
</head>
<body>
<h1>)page";

// The grid element comes before the script because the script looks it up as soon as it runs.
// Nothing may follow the opening script tag here, since the hashed text starts there.
constexpr std::string_view kBeforeScript = R"page(</h1>
<div class="grid" id="grid"></div>
<script>)page";

// The text of the script element, with DELAY to replace; its digest is in the page's policy.
constexpr std::string_view kScript = R"page(
(function () {
  "use strict";
  var kPoints = 60;
  function bytes(v) {
    var units = ["B", "KiB", "MiB", "GiB", "TiB"], i = 0;
    while (v >= 1024 && i < units.length - 1) { v /= 1024; i++; }
    return v.toFixed(i ? 1 : 0) + " " + units[i];
  }
  function percent(v) { return v.toFixed(1) + " %"; }
  function plain(v) { return String(Math.round(v * 100) / 100); }
  var charts = [
    {label: "Process CPU", get: function (d) { return d.pid.cpu; }, show: percent, max: 100},
    {label: "Process memory", get: function (d) { return d.pid.ram; }, show: bytes},
    {label: "Process TCP connections", get: function (d) { return d.pid.conns; }, show: plain},
    {label: "Host CPU", get: function (d) { return d.os.cpu; }, show: percent, max: 100},
    {label: "Host memory", get: function (d) { return d.os.ram; },
     show: function (v, d) { return bytes(v) + " / " + bytes(d.os.total_ram); },
     limit: function (d) { return d.os.total_ram; }},
    {label: "Load average (1 min)", get: function (d) { return d.os.load_avg; }, show: plain},
    {label: "Host TCP connections", get: function (d) { return d.os.conns; }, show: plain}
  ];
  var grid = document.getElementById("grid");
  charts.forEach(function (c) {
    var card = document.createElement("div");
    card.className = "card";
    var label = document.createElement("div");
    label.className = "label";
    label.textContent = c.label;
    c.value = document.createElement("div");
    c.value.className = "value";
    c.value.textContent = "\u2013";
    c.canvas = document.createElement("canvas");
    card.appendChild(label);
    card.appendChild(c.value);
    card.appendChild(c.canvas);
    grid.appendChild(card);
    c.values = [];
  });
  function draw(c, top) {
    var canvas = c.canvas, ratio = window.devicePixelRatio || 1;
    var w = canvas.clientWidth, h = canvas.clientHeight;
    canvas.width = w * ratio;
    canvas.height = h * ratio;
    var g = canvas.getContext("2d");
    g.scale(ratio, ratio);
    g.clearRect(0, 0, w, h);
    g.strokeStyle = "#e3e5e8";
    g.beginPath();
    g.moveTo(0, h - 0.5);
    g.lineTo(w, h - 0.5);
    g.stroke();
    if (c.values.length < 2) return;
    var max = top || Math.max.apply(null, c.values) || 1;
    var step = w / (kPoints - 1), x0 = w - step * (c.values.length - 1);
    g.beginPath();
    c.values.forEach(function (v, i) {
      var x = x0 + i * step, y = h - 2 - (h - 4) * Math.min(v / max, 1);
      if (i === 0) g.moveTo(x, y); else g.lineTo(x, y);
    });
    g.strokeStyle = "#2f6fde";
    g.lineWidth = 2;
    g.stroke();
    g.lineTo(w, h);
    g.lineTo(x0, h);
    g.closePath();
    g.fillStyle = "rgba(47,111,222,.12)";
    g.fill();
  }
  function update(d) {
    charts.forEach(function (c) {
      var v = Number(c.get(d)) || 0;
      c.values.push(v);
      if (c.values.length > kPoints) c.values.shift();
      c.value.textContent = c.show(v, d);
      draw(c, c.limit ? c.limit(d) : c.max);
    });
  }
  function poll() {
    var request = new XMLHttpRequest();
    request.open("GET", window.location.pathname);
    request.setRequestHeader("Accept", "application/json");
    request.withCredentials = true;
    request.onload = function () {
      if (request.status === 200) {
        try { update(JSON.parse(request.responseText)); grid.className = "grid"; } catch (e) {}
      } else {
        grid.className = "grid stale";
      }
      window.setTimeout(poll, DELAY);
    };
    request.onerror = function () { grid.className = "grid stale"; window.setTimeout(poll, DELAY); };
    request.send();
  }
  poll();
})();
)page";

// The closing tag has to come first, directly after the script text, or the digest no longer fits.
constexpr std::string_view kEnd = R"page(</script>
</body>
</html>
)page";

// Fills in the polling delay in milliseconds. A refresh of 3000 gives 2800 and 401 gives 201,
// while 400 or less is used unchanged, which keeps short refreshes from ending up with a tiny or
// negative delay. The script sets its next timer only after an answer or an error, so the real
// interval is the delay plus the time of the request.
std::string Script(std::chrono::milliseconds refresh) {
  // Polling a little before the next refresh keeps the charts one sample behind at most.
  const long long delay = refresh.count() > 400 ? refresh.count() - 200 : refresh.count();
  std::string script(kScript);
  // The placeholder occurs in both the success and the error path, hence the loop. It ends because
  // the replacement is a number and cannot contain the placeholder again; 5 is the placeholder's
  // length.
  for (std::size_t at = script.find("DELAY"); at != std::string::npos; at = script.find("DELAY")) {
    script.replace(at, 5, std::to_string(delay));
  }
  return script;
}

// The CSP source of an inline element's exact text.
std::string Sha256Source(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  // CSP wants the base64 of the raw digest bytes, not of their hex form, and the single quotes
  // belong to the source expression. The size is passed explicitly because a digest may contain
  // zero bytes.
  return "'sha256-" + base64::Encode({reinterpret_cast<const char*>(digest), sizeof digest}) + "'";
}

}  // namespace

std::string MonitorPage(std::string_view title, std::chrono::milliseconds refresh) {
  // One escaped copy serves both the title element and the heading. The title stays out of the
  // script and style, so the policy does not depend on it.
  const std::string escaped = escape::Html(title);
  return std::string(kHead) + escaped + std::string(kAfterTitle) + std::string(kStyle) +
         std::string(kAfterStyle) + escaped + std::string(kBeforeScript) + Script(refresh) +
         std::string(kEnd);
}

std::string MonitorPagePolicy(std::chrono::milliseconds refresh) {
  // Whatever is not listed falls back to 'none'. The script's polls need connect-src, while
  // base-uri, form-action and frame-ancestors are spelled out because default-src does not cover
  // them.
  return "default-src 'none'; script-src " + Sha256Source(Script(refresh)) + "; style-src " +
         Sha256Source(kStyle) +
         "; connect-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'none'";
}

}  // namespace http
