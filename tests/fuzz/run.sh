#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for the given seconds (default 60),
# starting from the committed seeds. Any finding stops the run with a non-zero status.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-60}
build=${BUILD_DIR:-$root/build-fuzz}

CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONDREL_FUZZ=ON \
  -DSONDREL_BUILD_TESTS=OFF -DSONDREL_WEB=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null
for target in decoder command_line conversion encoder; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target: $seconds s"
  log="$build/$target.log"
  # The decoder changes how it clamps every 4096 bytes: let its inputs be longer.
  options=()
  [ "$target" = decoder ] && options=(-max_len=20000)
  # The encoder settles codes 1024 at a time from 2048 samples on: inputs that
  # just cross that, and no longer, so that the search runs often.
  [ "$target" = encoder ] && options=(-max_len=4400)
  if ! (cd "$build" && "./tests/fuzz/${target}_fuzz" -max_total_time="$seconds" "${options[@]}" \
      -print_final_stats=1 "$corpus" "$root/tests/fuzz/corpus/$target" >"$log" 2>&1); then
    tail -n 60 "$log"
    exit 1
  fi
  grep -E 'stat::number_of_executed_units|^Done' "$log"
done
