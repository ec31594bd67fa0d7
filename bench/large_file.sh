#!/usr/bin/env bash
# One large file against the floor: dd writing the same 400 MB from user space.
# Both replace an existing output, as a re-run does. Speech and random bytes (a
# recording that clips all the time), the default path and --exact; each figure
# is the median over paired runs of sondrel's time divided by dd's.
# The targets are for two processors: on a larger machine, run it under
# taskset -c A,B. Needs bc and a Release build (bench/run.sh makes one;
# BUILD_DIR overrides).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
paired=${PAIRED:-9}
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
start_bench large

row() { printf '%-44s %14s %14s  %s\n' "$@"; }

# The bundled prompts repeated to 100 MB, and as many random bytes.
speech_file "$work/speech.vox" 100000000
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
row "speech, default: sondrel / dd" "${ratio[speech]}" "<= 1.3" "$(verdict "${ratio[speech]}" 1.3)"
row "speech, --exact: sondrel / dd" "${ratio[speech-exact]}" "<= 1.15" "$(verdict "${ratio[speech-exact]}" 1.15)"
default_over_exact=$(echo "scale=3; ${seconds_of[speech]} / ${seconds_of[speech-exact]}" | bc)
row "speech: default / --exact" "$default_over_exact" "<= 1.1" "$(verdict "$default_over_exact" 1.1)"
row "random bytes, default: sondrel / dd" "${ratio[random]}" "" ""
row "random bytes, --exact: sondrel / dd" "${ratio[random-exact]}" "" ""
for path in "" -exact; do
  over=$(echo "scale=3; ${ratio[random$path]} / ${ratio[speech$path]}" | bc)
  row "  random / speech${path:+, --exact}" "$over" "<= 1.3" "$(verdict "$over" 1.3)"
done
