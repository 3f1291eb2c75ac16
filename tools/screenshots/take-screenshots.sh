#!/bin/bash
# Renders the sample pages of every template with the real template engine and photographs the
# main ones with Debian's headless chromium, at a desktop and at a phone width.
#
#   tools/screenshots/take-screenshots.sh [build-dir] [output-dir]
#
# build-dir defaults to ./build (configured with cmake), output-dir to <build-dir>/screenshots.
# The pages are served from a throwaway directory by a static server on 127.0.0.1; nothing
# leaves the machine.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=${2:-$build/screenshots}
pages=(index article admin-article-edit tag error-404 admin-articles admin-article-add-rejected
       admin-login-failed admin-tag-delete-used)

command -v chromium > /dev/null || { echo "chromium is missing: apt-get install -y chromium" >&2; exit 1; }
cmake --build "$build" -j8 --target templates_test > /dev/null

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

site="$work/site"
mkdir -p "$site" "$out"
cp -r "$root/web/." "$site/"
mkdir -p "$site/img/sample"
cp "$here/img/"*.svg "$site/img/sample/"
BLOG_SOURCE_DIR="$root" BLOG_RENDERED_PAGES_DIR="$site" \
  "$build/internal/templates/templates_test" --gtest_filter='*CompleteDocument*' > "$work/render.log" \
  || { cat "$work/render.log" >&2; exit 1; }

python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$site" > "$work/server.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/.*port \([0-9][0-9]*\).*/\1/p' "$work/server.log" | head -n 1)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the static server did not start" >&2; exit 1; }

shoot() {  # page width height
  local profile
  profile=$(mktemp -d "$work/profile.XXXX")
  chromium --headless --disable-gpu --no-sandbox --disable-background-networking \
    --disable-component-update --disable-sync --no-first-run --hide-scrollbars --lang=ru \
    --user-data-dir="$profile" --window-size="$2,$3" \
    --screenshot="$out/$1-$2.png" "http://127.0.0.1:$port/$1.html" > "$work/chromium.log" 2>&1 \
    || { cat "$work/chromium.log" >&2; exit 1; }
}

for page in "${pages[@]}"; do
  shoot "$page" 1280 2000
  shoot "$page" 390 1800
done
cp "$site/"*.html "$out/"
echo "screenshots and rendered pages are in $out"
