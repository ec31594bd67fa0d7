#!/usr/bin/env bash
# One large file against the floor: dd writing the same 400 MB from user space.
# Both replace an existing output, as a re-run does. Speech and random bytes (a
# recording that clips all the time), the default path and --exact; each figure
# is the median over paired runs of sondrel's time divided by dd's.
# Needs bc and a Release build (bench/run.sh makes one; BUILD_DIR overrides).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
paired=${PAIRED:-9}
if [ ! -x "$build/sondrel" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSONDREL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target sondrel >/dev/null
fi
sondrel=$build/sondrel
work=$(mktemp -d "$build/large.XXXXXX")
trap 'rm -rf "$work"' EXIT

seconds() { # command...: wall seconds of one run
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
row() { printf '%-44s %14s %14s  %s\n' "$@"; }
verdict() { if [ "$(echo "$1 <= $2" | bc)" = 1 ]; then echo met; else echo MISSED; fi; }

# The bundled prompts repeated to 100 MB, and as many random bytes.
: >"$work/speech.vox"
while [ "$(stat -c %s "$work/speech.vox")" -lt 100000000 ]; do
  cat "$root"/examples/*/*.vox >>"$work/speech.vox"
done
truncate -s 100000000 "$work/speech.vox"
head -c 100000000 /dev/urandom >"$work/random.vox"

declare -A ratio seconds_of
measure() { # name input options...
  local name=$1 input=$2
  shift 2
  local ratios=() times=() ours floor
  "$sondrel" -q "$@" "$input" 2>/dev/null # the output to replace
  dd if=/dev/zero of="$work/floor.bin" bs=1M count=400 status=none
  for _ in $(seq "$paired"); do
    ours=$(seconds "$sondrel" -q "$@" "$input")
    floor=$(seconds dd if=/dev/zero of="$work/floor.bin" bs=1M count=400)
    times+=("$ours")
    ratios+=("$(echo "scale=4; $ours / $floor" | bc)")
  done
  ratio[$name]=$(printf '%s\n' "${ratios[@]}" | median)
  seconds_of[$name]=$(printf '%s\n' "${times[@]}" | median)
}

echo "== A 100 MB file against dd writing the same 400 MB (medians of $paired paired runs)"
measure speech "$work/speech.vox"
measure speech-exact "$work/speech.vox" --exact
measure random "$work/random.vox"
measure random-exact "$work/random.vox" --exact
row "figure" "measured" "target" "verdict"
row "speech, default: sondrel / dd" "${ratio[speech]}" "<= 1.5" "$(verdict "${ratio[speech]}" 1.5)"
row "speech, --exact: sondrel / dd" "${ratio[speech-exact]}" "<= 1.3" "$(verdict "${ratio[speech-exact]}" 1.3)"
default_over_exact=$(echo "scale=3; ${seconds_of[speech]} / ${seconds_of[speech-exact]}" | bc)
row "speech: default / --exact" "$default_over_exact" "<= 1.1" "$(verdict "$default_over_exact" 1.1)"
row "random bytes, default: sondrel / dd" "${ratio[random]}" "" ""
row "random bytes, --exact: sondrel / dd" "${ratio[random-exact]}" "" ""
for path in "" -exact; do
  over=$(echo "scale=3; ${ratio[random$path]} / ${ratio[speech$path]}" | bc)
  row "  random / speech${path:+, --exact}" "$over" "<= 1.3" "$(verdict "$over" 1.3)"
done
