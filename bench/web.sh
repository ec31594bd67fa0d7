#!/usr/bin/env bash
# The browser page against the program: one hour of VOX (14.4 MB) probed and
# decoded in headless Chromium beside the program converting it (target 3x),
# and the size of the page with its module (target under 1 MiB). Needs
# emscripten, chromium and python3. Runnable alone or from run.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
start_bench web
echo "== the browser page"
if ! command -v em++ >/dev/null || ! command -v chromium >/dev/null; then
  echo "skipped: needs emscripten and chromium (apt-get install emscripten chromium)"
  exit 0
fi
if [ ! -f "$build/web/index.html" ]; then
  cmake -S "$root" -B "$build" -DSONDREL_WEB=ON >/dev/null
  cmake --build "$build" -j2 --target sondrel_web >/dev/null
fi
python3 "$root/tests/web/page_test.py" "$sondrel" "$build/web" "$root" "$work/page" --measure |
  grep -v '^measured$'
