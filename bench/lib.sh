# shellcheck shell=bash
# Shared by the benchmark scripts: timing, medians, verdicts, the speech input,
# the Release build and a work folder. Sourced with $root and $build set.

seconds() { # command...: wall seconds of one run
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "scale=4; ($end - $start) / 1000000000" | bc
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
verdict() { # value limit: met when value <= limit
  if [ "$(echo "$1 <= $2" | bc)" = 1 ]; then echo met; else echo MISSED; fi
}
# Median of time(ours) / time(baseline) over $paired paired runs of two shell
# lines, in $ratio; the medians of both times are left in $ours_s and $base_s.
paired_ratio() { # "ours" "baseline"
  local ratios=() ours base ours_all=() base_all=()
  for _ in $(seq "$paired"); do
    base=$(seconds sh -c "$2")
    ours=$(seconds sh -c "$1")
    ratios+=("$(echo "scale=4; $ours / $base" | bc)")
    ours_all+=("$ours") base_all+=("$base")
  done
  ours_s=$(printf '%s\n' "${ours_all[@]}" | median)
  base_s=$(printf '%s\n' "${base_all[@]}" | median)
  ratio=$(printf '%s\n' "${ratios[@]}" | median)
}
speech_file() { # path bytes: the bundled examples repeated to that size
  : >"$1"
  while [ "$(stat -c %s "$1")" -lt "$2" ]; do cat "$root"/examples/*/*.vox >>"$1"; done
  truncate -s "$2" "$1"
}
ensure_release_build() { # builds the tool in $build unless it is there
  if [ ! -x "$build/sondrel" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSONDREL_BUILD_TESTS=OFF >/dev/null
    cmake --build "$build" -j2 --target sondrel >/dev/null
  fi
}
start_bench() { # name: the Release build in $sondrel, an emptied-on-exit folder in $work
  ensure_release_build
  # shellcheck disable=SC2034 # for the scripts that source this
  sondrel=$build/sondrel
  work=$(mktemp -d "$build/$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}
