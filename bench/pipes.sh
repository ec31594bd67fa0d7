#!/usr/bin/env bash
# Pipes and FLAC on 100 MB of speech: standard input to standard output against
# file to file, --to flac against WAVE in time and size (default and --exact),
# and the peak memory of both. Each ratio is the median over paired runs.
# Needs bc, time and a Release build (bench/run.sh makes one; BUILD_DIR overrides).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
paired=${PAIRED:-9}
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
start_bench pipes

row() { printf '%-44s %14s %14s  %s\n' "$@"; }
mb() { echo "scale=1; $(stat -c %s "$1") / 1000000" | bc; }

echo "== Pipes and FLAC, 100 MB of speech (medians of $paired paired runs)"
speech_file "$work/speech.vox" 100000000
cd "$work"

q="'$sondrel' -q"
paired_ratio "$q - < speech.vox > piped.wav" "$q speech.vox"
row "sondrel - < in.vox > out.wav / file to file" "$ratio" "<= 1.1" "$(verdict "$ratio" 1.1)"
row "  seconds: redirected / file to file" "$ours_s / $base_s" "" ""
paired_ratio "cat speech.vox | $q - | cat > piped.wav" "$q speech.vox"
row "  cat | sondrel - | cat / file to file" "$ratio" "" ""
# A pipe's WAVE header carries the largest sizes; the samples are the same.
cmp -s <(tail -c +47 piped.wav) <(tail -c +47 speech.wav) ||
  row "  the piped samples differ from the file's" "" "" "FAULT"

for exact in "" "--exact"; do
  paired_ratio "$q --to flac $exact speech.vox" "$q $exact speech.vox"
  row "--to flac ${exact:+--exact }/ WAVE, time" "$ratio" "<= 3" "$(verdict "$ratio" 3)"
  row "  seconds: FLAC / WAVE" "$ours_s / $base_s" "" ""
  row "  WAVE ${exact:+--exact }size (MB)" "$(mb speech.wav)" "" ""
  row "  FLAC ${exact:+--exact }size (MB), % of WAVE" "$(mb speech.flac)" \
    "$(echo "scale=1; 100 * $(stat -c %s speech.flac) / $(stat -c %s speech.wav)" | bc) %" ""
done
row "  VOX size (MB)" "$(mb speech.vox)" "" ""

peak() { /usr/bin/time -f %M sh -c "$1" 2>&1 >/dev/null | tail -n 1; }
for line in "run speech.vox" "run - < speech.vox > piped.wav" \
  "cat speech.vox | run - | cat > piped.wav" "run --to flac speech.vox"; do
  kib=$(peak "${line//run/$sondrel}")
  row "peak RSS (MiB): ${line//run/sondrel}" "$(echo "scale=1; $kib / 1024" | bc)" "<= 16" \
    "$(verdict "$kib" 16384)"
done
