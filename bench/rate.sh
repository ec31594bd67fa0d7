#!/usr/bin/env bash
# What hearing the rate costs: --probe over 10,000 files of 8 KB against the
# same probe by the build before hearing (BASELINE, a path to that sondrel;
# the row is left out without it), and -r auto against -r 8000 on the same
# files, both as medians of paired runs of processor time (user and system,
# all threads): on a machine shared with other work, and with as many
# threads as processors, wall time says little. Runnable alone or from run.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
paired=${PAIRED:-5}
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
start_bench rate

row() { printf '%-44s %14s %14s %8s  %s\n' "$@"; }
processor_seconds() { # command...: processor seconds of one run
  /usr/bin/time -o "$work/timing" -f "%U %S" "$@" >/dev/null 2>&1
  awk '{ print $1 + $2 }' "$work/timing"
}
paired_ratio() { # command-a... -- command-b...: median over paired runs of time(a) / time(b)
  local a=() b=() ratios=() first second
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  # Each pair starts with the other command in turn: the run after removing
  # 10,000 outputs pays for their removal.
  for run in $(seq "$paired"); do
    if [ $((run % 2)) = 1 ]; then
      rm -f "$work"/many/*.wav
      first=$(processor_seconds sh -c "cd '$work/many' && ${a[*]}")
      rm -f "$work"/many/*.wav
      second=$(processor_seconds sh -c "cd '$work/many' && ${b[*]}")
    else
      rm -f "$work"/many/*.wav
      second=$(processor_seconds sh -c "cd '$work/many' && ${b[*]}")
      rm -f "$work"/many/*.wav
      first=$(processor_seconds sh -c "cd '$work/many' && ${a[*]}")
    fi
    ratios+=("$(echo "scale=4; $first / $second" | bc)")
  done
  rm -f "$work"/many/*.wav
  printf '%s\n' "${ratios[@]}" | median
}

echo "== Hearing the rate: 10,000 files of 8 KB (processor time, medians of $paired paired runs)"
mkdir "$work/many"
speech_file "$work/all.vox" 81920000
split -b 8192 -d -a 5 --additional-suffix=.vox "$work/all.vox" "$work/many/call"
rm "$work/all.vox"
if [ -n "${BASELINE:-}" ]; then
  ratio=$(paired_ratio "'$sondrel'" --probe "'*.vox'" -- "'$BASELINE'" --probe "'*.vox'")
  row "--probe: hearing / before hearing" "$ratio" "<= 1.5" "" "$(verdict "$ratio" 1.5)"
else
  row "--probe: hearing / before hearing" "(set BASELINE)" "<= 1.5" "" ""
fi
ratio=$(paired_ratio "'$sondrel'" -q -r auto "'*.vox'" -- "'$sondrel'" -q -r 8000 "'*.vox'")
row "-r auto / -r 8000" "$ratio" "<= 1.2" "" "$(verdict "$ratio" 1.2)"
