#!/usr/bin/env bash
# Outputs for where recordings go next, on 10 MB of speech: --output-rate 16000
# against WAVE at 8000 Hz, and --to mp3 and --to opus against WAVE, FLAC, and
# converting to WAVE and then encoding that WAVE to MP3 with libsndfile alone
# (bench/sndfile_encode.cpp). Each ratio is the median over paired runs.
# Needs bc and a Release build with the benchmarks (bench/run.sh makes one;
# BUILD_DIR overrides).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
paired=${PAIRED:-5}
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
if [ ! -x "$build/bench/sondrel_sndfile_encode" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSONDREL_BUILD_BENCH=ON \
    -DSONDREL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target sondrel sondrel_sndfile_encode >/dev/null
fi
start_bench outputs
encode=$build/bench/sondrel_sndfile_encode

row() { printf '%-44s %14s %14s  %s\n' "$@"; }
mb() { echo "scale=2; $(stat -c %s "$1") / 1000000" | bc; }

echo "== Output rate, MP3 and Opus, 10 MB of speech (medians of $paired paired runs)"
speech_file "$work/speech.vox" 10000000
cd "$work"

q="'$sondrel' -q"
paired_ratio "rm -f speech.wav && $q --output-rate 16000 speech.vox" "rm -f speech.wav && $q speech.vox"
row "--output-rate 16000 / WAVE at 8000 Hz, time" "$ratio" "<= 2" "$(verdict "$ratio" 2)"
row "  seconds: 16000 Hz / 8000 Hz" "$ours_s / $base_s" "" ""
row "  WAVE size at 16000 Hz (MB)" "$(mb speech.wav)" "" ""
rm -f speech.wav
"$sondrel" -q speech.vox
row "  WAVE size at 8000 Hz (MB)" "$(mb speech.wav)" "" ""

paired_ratio "$q --to mp3 speech.vox" \
  "rm -f speech.wav && $q speech.vox && '$encode' speech.wav alone.mp3 32"
row "--to mp3 / WAVE, then libsndfile's MP3, time" "$ratio" "<= 1.5" "$(verdict "$ratio" 1.5)"
row "  seconds: --to mp3 / the two steps" "$ours_s / $base_s" "" ""
cmp -s speech.mp3 alone.mp3 || row "  the two MP3 files differ" "" "" "FAULT"
wave_s=$(for _ in $(seq "$paired"); do seconds sh -c "$q speech.vox"; done | median)
row "  seconds: WAVE" "$wave_s" "" ""
for type in flac mp3 opus; do
  s=$(for _ in $(seq "$paired"); do seconds sh -c "$q --to $type speech.vox"; done | median)
  row "  --to $type: seconds, size (MB)" "$s" "$(mb "speech.$type")" ""
done
row "  VOX size (MB)" "$(mb speech.vox)" "" ""
