#!/usr/bin/env bash
# Runs the man page's recipe for archives larger than one machine, in its local
# form: find | GNU parallel | sondrel. Every file is converted once, a failure
# costs only its own file, and parallel's exit status counts the failed jobs.
# Exits 77 (skipped) when GNU parallel is missing.
set -euo pipefail
sondrel=$(realpath "${1:?usage: recipe.sh path/to/sondrel}")
if ! command -v parallel >/dev/null; then
  echo "skipped: GNU parallel is not installed (apt-get install parallel)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p calls/2024/01 calls/2024/02 "calls/odd name"
for folder in calls/2024/01 calls/2024/02 "calls/odd name"; do
  for i in 1 2 3 4 5; do head -c 4000 /dev/urandom >"$folder/rec$i.vox"; done
done
mkdir "calls/2024/02/rec3.wav" # this output name is taken: one failure

# The recipe: each job converts a share of the names, one file at a time.
status=0
find calls -name '*.vox' -print0 |
  parallel -0 -X --will-cite -j 2 "$sondrel" -j 1 -q -- >out.txt 2>err.txt || status=$?

[ "$status" = 1 ] || fail "parallel's exit status is $status, not 1 (one failed job)"
grep -qF "Rename 'calls/2024/02/rec3.wav' is failed: Is a directory" out.txt ||
  fail "the failure line is missing"
converted=$(find calls -name '*.wav' -type f | wc -l)
[ "$converted" = 14 ] || fail "$converted outputs, not 14"
for input in $(find calls -name '*.vox' | grep -v 'odd name' | grep -v 2024/02/rec3); do
  [ -f "${input%.vox}.wav" ] || fail "no output for $input"
done
[ -f "calls/odd name/rec1.wav" ] || fail "no output for a name with a space"

# Run again with --update: nothing is left to do, and no job fails but the one.
status=0
find calls -name '*.vox' -print0 |
  parallel -0 -X --will-cite -j 2 "$sondrel" -j 1 -q -u -- >out2.txt 2>err2.txt || status=$?
[ "$status" = 1 ] || fail "the second run's exit status is $status, not 1"
if grep -q ' OK\.' out2.txt; then fail "an up-to-date file was converted again"; fi
echo "GNU parallel recipe: passed"
