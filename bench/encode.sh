#!/usr/bin/env bash
# Encoding speed: a one-hour 44.1 kHz stereo WAVE into 8000 Hz VOX with --effort 0
# against sox resampling the same file at the same quality, as medians of paired
# runs; then one run at the default effort.
# Needs sox, bc and a Release build (bench/run.sh makes one; BUILD_DIR overrides).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
paired=${PAIRED:-5}
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
start_bench encode

# An hour of the bundled prompts, decoded, taken to 44.1 kHz stereo and repeated.
"$sondrel" -q -o "$work" "$root"/examples/8000/*.vox
sox -q "$work"/*.wav -r 44100 -c 2 -b 16 "$work/prompts.wav"
length=$(soxi -D "$work/prompts.wav")
repeats=$(echo "3600 / $length" | bc)
sox -q "$work/prompts.wav" "$work/hour.wav" repeat "$repeats"
echo "== Encoding $(soxi -d "$work/hour.wav") of 44.1 kHz stereo into 8000 Hz VOX (medians of $paired paired runs)"

ratios=() ours=() theirs=()
for _ in $(seq "$paired"); do
  rm -f "$work/hour.vox" "$work/sox.wav"
  ours+=("$(seconds "$sondrel" -q -e --effort 0 "$work/hour.wav")")
  # sox's very high quality is the setting sondrel's resampler uses.
  theirs+=("$(seconds sox -q "$work/hour.wav" -r 8000 -b 16 "$work/sox.wav" rate -v)")
  ratios+=("$(echo "scale=4; ${ours[-1]} / ${theirs[-1]}" | bc)")
done
ratio=$(printf '%s\n' "${ratios[@]}" | median)
printf '%-44s %10s\n' "sondrel -e --effort 0 (s)" "$(printf '%s\n' "${ours[@]}" | median)"
printf '%-44s %10s\n' "sox ... -r 8000 -b 16 out.wav rate -v (s)" "$(printf '%s\n' "${theirs[@]}" | median)"
verdict=$([ "$(echo "$ratio <= 1.3" | bc)" = 1 ] && echo met || echo MISSED)
printf '%-44s %10s  <= 1.3  %s\n' "sondrel / sox" "$ratio" "$verdict"
# The default effort adds the search, which takes most of the time: one run.
rm -f "$work/hour.vox"
searched=$(seconds "$sondrel" -q -e "$work/hour.wav")
printf '%-44s %10s\n' "sondrel -e, default effort, one run (s)" "$searched"
printf '%-44s %10s\n' "  times real time" "$(echo "scale=1; $(soxi -D "$work/hour.wav") / $searched" | bc)"
