#!/usr/bin/env bash
# Builds in Release and prints every performance figure beside its target:
# decoder throughput, a large file against dd, peak memory, and a batch of
# small files against one file of the same size, archives, and encoding against
# sox, pipes and FLAC, the lookahead encoder's sound and speed
# (bench/search_figures.cpp), then the codec figures the unit tests check
# (bench/quality_figures.cpp).
# Needs libbenchmark-dev, time and sox.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=${RUNS:-5}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSONDREL_BUILD_BENCH=ON \
  -DSONDREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 >/dev/null
# shellcheck source=bench/lib.sh
. "$root/bench/lib.sh"
start_bench bench

row() { # figure measured target ratio verdict
  printf '%-44s %14s %14s %8s  %s\n' "$@"
}

echo "== 1. Decoder core (in memory, one thread, median of $runs)"
"$build/bench/sondrel_decoder_bench" --benchmark_repetitions="$runs" \
  --benchmark_report_aggregates_only=true --benchmark_min_time=0.2 2>/dev/null |
  awk '/_median/ { name = $1; sub(/_median/, "", name)
                   for (i = 1; i <= NF; i++) if ($i ~ /bytes_per_second=/) {
                     v = $i; sub(/bytes_per_second=/, "", v); unit = substr(v, length(v) - 2)
                     mb = v + 0; if (unit ~ /^G/) mb *= 1024
                     speed[name] = mb * 1.048576 } }  # MiB/s to MB/s
       END {
         for (data = 0; data <= 1; data++) {
           what = data == 0 ? "speech" : "random bytes"; target = data == 0 ? 650 : 550
           for (rate = 8000; rate >= 6000; rate -= 2000) {
             key = rate "/" data
             simple = speed["OneCodeAtATime/" key]; fast = speed["DecodeVoxBuffer/" key]
             filt = speed["DecodeWithHighPass/" key]; aside = speed["HighPassAside/" key]
             printf "%-44s %11.0f MB/s\n", "one code at a time, " rate " Hz, " what, simple
             printf "%-44s %11.0f MB/s %9s MB/s %8s  %s\n", "decode_vox_buffer, " rate " Hz, " what, fast, ">= " target, "", (fast >= target ? "met" : "MISSED")
             printf "%-44s %14.2f\n", "  speed-up over one code at a time", fast / simple
             printf "%-44s %11.0f MB/s\n", "with the high-pass (default), " rate " Hz, " what, filt
             printf "%-44s %11.0f MB/s\n", "  high-pass alone, as a large file runs it", aside
           } } }'

echo
BUILD_DIR="$build" "$root/bench/large_file.sh" | sed '1s/^== /== 2. /'
speech_file "$work/big.vox" 100000000

echo
echo "== 3. Peak resident memory (/usr/bin/time -v)"
peak_kib() { /usr/bin/time -f %M "$sondrel" "$1" 2>&1 >/dev/null | tail -n 1; }
small=$(peak_kib "$work/big.vox")
rm -f "$work/big.wav" "$work/big.vox"
# The largest input whose WAVE file fits the format's 32-bit sizes: 1 GiB - 10 bytes.
truncate -s 1073741814 "$work/huge.vox"
huge=$(peak_kib "$work/huge.vox")
rm -f "$work/huge.wav" "$work/huge.vox"
row "peak RSS, 100 MB input (MiB)" "$(echo "scale=1; $small / 1024" | bc)" "" "" ""
row "peak RSS, 1 GiB - 10 B input (MiB)" "$(echo "scale=1; $huge / 1024" | bc)" "<= 16" "" \
  "$(verdict "$huge" 16384)"

echo
pairs=${PAIRS:-9}
echo "== 4. 10,000 files of 8 KB against one file of the same 80 MB (medians of $pairs paired runs)"
mkdir "$work/many" "$work/one"
speech_file "$work/one/all.vox" 81920000
split -b 8192 -d -a 5 --additional-suffix=.vox "$work/one/all.vox" "$work/many/call"
# Each pair runs both, the batch first in one pair and the one file first in
# the next, so that neither always meets a disk still busy with the other's
# writes; the ratio is taken within each pair.
many_times=() one_times=() ratios=()
for pair in $(seq "$pairs"); do
  rm -f "$work"/many/*.wav "$work/one/all.wav"
  if [ $((pair % 2)) = 1 ]; then
    many_time=$(seconds sh -c "cd '$work/many' && '$sondrel' -q '*.vox'")
    one_time=$(seconds "$sondrel" -q "$work/one/all.vox")
  else
    one_time=$(seconds "$sondrel" -q "$work/one/all.vox")
    many_time=$(seconds sh -c "cd '$work/many' && '$sondrel' -q '*.vox'")
  fi
  many_times+=("$many_time") one_times+=("$one_time")
  ratios+=("$(echo "scale=4; $many_time / $one_time" | bc)")
done
rm -f "$work"/many/*.wav "$work/one/all.wav"
many=$(printf '%s\n' "${many_times[@]}" | median)
one=$(printf '%s\n' "${one_times[@]}" | median)
ratio=$(printf '%s\n' "${ratios[@]}" | median)
row "10,000 files of 8 KB (s)" "$many" "" "" ""
row "one file of 80 MB (s)" "$one" "" "" ""
row "  10,000 files / one file, paired" "$ratio" "<= 3" "" "$(verdict "$ratio" 3)"
# Every file gets the detector's look by default; -f adpcm skips it. Paired
# runs, so that the disk's moods fall on both: on the speech files, and on
# bytes that clip when read as ADPCM (the detector's longest path).
default_over_adpcm() { # folder: median of 5 paired ratios, default / -f adpcm
  local ratios=() judged given
  for _ in 1 2 3 4 5; do
    rm -f "$1"/*.wav
    judged=$(seconds sh -c "cd '$1' && '$sondrel' -q '*.vox'")
    rm -f "$1"/*.wav
    given=$(seconds sh -c "cd '$1' && '$sondrel' -q -f adpcm '*.vox'")
    ratios+=("$(echo "scale=4; $judged / $given" | bc)")
  done
  rm -f "$1"/*.wav
  printf '%s\n' "${ratios[@]}" | median
}
ratio=$(default_over_adpcm "$work/many")
row "10,000 files of 8 KB of speech: default / -f adpcm" "$ratio" "<= 1.1" "" \
  "$(verdict "$ratio" 1.1)"
mkdir "$work/clipping"
head -c 81920000 /dev/urandom >"$work/clipping.bin"
split -b 8192 -d -a 5 --additional-suffix=.vox "$work/clipping.bin" "$work/clipping/call"
rm "$work/clipping.bin"
ratio=$(default_over_adpcm "$work/clipping")
rm -rf "$work/clipping"
row "10,000 files of 8 KB that clip: default / -f adpcm" "$ratio" "<= 1.1" "" \
  "$(verdict "$ratio" 1.1)"

echo
paired=${PAIRED:-9}
echo "== 5. Archives: jobs, a tree of 100,000 files, --update (medians of $paired paired runs)"
paired_ratio() { # folder pattern: median over paired runs of (-j 2 time) / (-j 1 time)
  local ratios=() one two
  for _ in $(seq "$paired"); do
    rm -f "$1"/*.wav
    one=$(seconds sh -c "cd '$1' && '$sondrel' -q -j 1 '$2'")
    rm -f "$1"/*.wav
    two=$(seconds sh -c "cd '$1' && '$sondrel' -q -j 2 '$2'")
    ratios+=("$(echo "scale=4; $two / $one" | bc)")
  done
  rm -f "$1"/*.wav
  printf '%s\n' "${ratios[@]}" | median
}
mkdir "$work/large"
speech_file "$work/large/source.vox" 409600000
split -b 409600 -d -a 4 --additional-suffix=.vox "$work/large/source.vox" "$work/large/call"
rm "$work/large/source.vox"
ratio=$(paired_ratio "$work/large" '*.vox')
row "1,000 files of 400 KB: -j 2 / -j 1" "$ratio" "<= 0.6" "" "$(verdict "$ratio" 0.6)"
rm -rf "$work/large"
ratio=$(paired_ratio "$work/many" '*.vox')
row "10,000 files of 8 KB: -j 2 / -j 1" "$ratio" "<= 1.0" "" "$(verdict "$ratio" 1.0)"
rm -rf "$work/many" "$work/one"

make_tree() { # root folders: folders x 100 files of 8 KB, a second of sound each
  speech_file "$work/leaf.vox" 819200
  for i in $(seq -w 1 "$2"); do
    mkdir -p "$1/$((10#$i % 10))/$i"
    split -b 8192 -d -a 2 --additional-suffix=.vox "$work/leaf.vox" "$1/$((10#$i % 10))/$i/r"
  done
}
tree_peak_kib() { # root: peak RSS of converting the tree into a fresh folder at -j 2
  rm -rf "$work/out"
  /usr/bin/time -f %M "$sondrel" -q -j 2 -R -o "$work/out" "$1/*.vox" 2>&1 >/dev/null | tail -n 1
}
make_tree "$work/tree" 1000
make_tree "$work/small-tree" 100
small_peak=$(tree_peak_kib "$work/small-tree")
peak=$(tree_peak_kib "$work/tree")
per_file=$(echo "($peak - $small_peak) * 1024 / 90000" | bc)
row "tree of 1,000 x 100 files of 8 KB, -R -o at -j 2: peak RSS (MiB)" \
  "$(echo "scale=1; $peak / 1024" | bc)" "<= 32" "" "$(verdict "$peak" 32768)"
row "  memory per file listed (bytes)" "$per_file" "" "" ""
convert_times=() update_times=()
for _ in $(seq "$paired"); do
  rm -rf "$work/out"
  convert_times+=("$(seconds "$sondrel" -q -R -o "$work/out" "$work/tree/*.vox")")
  update_times+=("$(seconds "$sondrel" -q -u -R -o "$work/out" "$work/tree/*.vox")")
done
convert=$(printf '%s\n' "${convert_times[@]}" | median)
update=$(printf '%s\n' "${update_times[@]}" | median)
ratio=$(echo "scale=4; $update / $convert" | bc)
row "  converting the tree (s)" "$convert" "" "" ""
row "  --update over it once converted (s)" "$update" "" "" ""
row "  --update / converting" "$ratio" "<= 0.05" "" "$(verdict "$ratio" 0.05)"

echo
echo "== 6. -j against the processors: 128 files of 1.2 MB (medians of $paired runs)"
# Each file is large enough for its helper stages; the run's thread budget
# keeps -j above the processors from bringing three threads per file.
mkdir "$work/jobs"
speech_file "$work/jobs/source.vox" 153600000
split -b 1200000 -d -a 3 --additional-suffix=.vox "$work/jobs/source.vox" "$work/jobs/call"
rm "$work/jobs/source.vox"
for jobs in 1 2 8 256; do
  times=() peaks=()
  for _ in $(seq "$paired"); do
    rm -f "$work"/jobs/*.wav
    start=$(date +%s%N)
    peaks+=("$(cd "$work/jobs" && /usr/bin/time -f %M "$sondrel" -q -j "$jobs" '*.vox' 2>&1 |
      tail -n 1)")
    times+=("$(echo "scale=4; ($(date +%s%N) - $start) / 1000000000" | bc)")
  done
  row "-j $jobs: time (s) / peak RSS (MiB)" "$(printf '%s\n' "${times[@]}" | median)" \
    "$(echo "scale=1; $(printf '%s\n' "${peaks[@]}" | median) / 1024" | bc)" "" ""
done
rm -rf "$work/jobs"

echo
BUILD_DIR="$build" "$root/bench/encode.sh"

echo
BUILD_DIR="$build" "$root/bench/pipes.sh" | sed '1s/^== /== 8. /'

echo
BUILD_DIR="$build" "$root/bench/rate.sh" | sed '1s/^== /== 9. /'

echo
BUILD_DIR="$build" "$root/bench/web.sh" | sed '1s/^== /== 10. /'

echo
BUILD_DIR="$build" "$root/bench/outputs.sh" | sed '1s/^== /== 11. /'

echo
"$build/bench/sondrel_search_figures"

echo
"$build/bench/sondrel_rate_figures"

echo
echo "== Codec figures the unit tests hold to: round trips, drift, format detection"
"$build/bench/sondrel_quality_figures"

echo
echo "== An adversary's sweep of the format detector: generated waves in every variant"
"$build/bench/sondrel_detection_sweep" "${SWEEP_CASES:-4000}" 1 10
