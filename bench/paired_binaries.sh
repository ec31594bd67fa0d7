#!/usr/bin/env bash
# Times two builds of sondrel on the same work, in pairs (old then new, then
# new then old, ...), and prints each row's median time for both and their
# ratio: for a change that must not change speed. The time is processor time
# (user and system), which other work on the machine disturbs less than wall time.
#
#   bench/paired_binaries.sh OLD/sondrel NEW/sondrel
#
# RUNS pairs per row (default 5); MB of speech to decode (default 20); the
# encoding rows take a minute of 44.1 kHz stereo noise. Needs sox.
set -euo pipefail
old=$(realpath "$1")
new=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-5}
megabytes=${MB:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

example="$root/examples/8000/hold_message.vox"
copies=$((megabytes * 1048576 / $(stat -c %s "$example") + 1))
for ((i = 0; i < copies; i++)); do cat "$example"; done > "$work/speech.vox"
sox -n -r 44100 -c 2 -b 16 "$work/minute.wav" synth 60 pinknoise vol 0.3

# Seconds of processor time (user and system, all threads) for one run of
# $binary with the arguments, in $work: on a machine shared with other work,
# steadier than wall time.
one_run() {
  local binary=$1
  shift
  local timing="$work/timing"
  if [[ $1 == --pipes ]]; then
    # VOX in through one pipe, WAVE out through another.
    (cd "$work" && cat speech.vox | /usr/bin/time -o "$timing" -f "%U %S" "$binary" -q - | cat > /dev/null)
  else
    (cd "$work" && /usr/bin/time -o "$timing" -f "%U %S" "$binary" -q "$@" > /dev/null 2>&1)
  fi
  awk '{ print $1 + $2 }' "$timing"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

row() {
  local name=$1
  shift
  local oldTimes=() newTimes=()
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
      oldTimes+=("$(one_run "$old" "$@")")
      newTimes+=("$(one_run "$new" "$@")")
    else
      newTimes+=("$(one_run "$new" "$@")")
      oldTimes+=("$(one_run "$old" "$@")")
    fi
  done
  local o n
  o=$(printf '%s\n' "${oldTimes[@]}" | median)
  n=$(printf '%s\n' "${newTimes[@]}" | median)
  printf '%-34s old %7.3f s  new %7.3f s  new/old %.3f\n' "$name" "$o" "$n" "$(echo "$n / $o" | bc -l)"
}

echo "$runs pairs per row; medians of processor time (user + system)"
row "decode ${megabytes} MB" speech.vox
row "decode ${megabytes} MB --exact" --exact speech.vox
row "decode ${megabytes} MB -r 6000" -r 6000 speech.vox
row "decode ${megabytes} MB -r 6000 --resample" -r 6000 --resample speech.vox
row "decode ${megabytes} MB --to flac" --to flac speech.vox
row "decode ${megabytes} MB through pipes" --pipes
row "encode 60 s --effort 0" -e --effort 0 --overwrite minute.wav
row "encode 60 s (default effort)" -e --overwrite minute.wav
