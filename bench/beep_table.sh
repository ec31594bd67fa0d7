#!/usr/bin/env bash
# Beeps, chimes and DTMF through every way a .vox may hold them: what the
# format detection makes of each, as a table of counts per way of storing.
# ADPCM, µ-law and A-law by `sondrel -e`; µ-law, A-law, 8-bit and 16-bit PCM
# as sox's raw PCM. Counts the tie warnings, the files converted as a format
# they do not hold (ADPCM silently included) and the firm wrong names.
# Usage: bench/beep_table.sh [SONDREL] [WORK_DIR]
set -euo pipefail
sondrel=${1:-$(cd "$(dirname "$0")/.." && pwd)/build/sondrel}
work=${2:-$(mktemp -d)}
mkdir -p "$work/wav"
cd "$work"

amp() { awk -v db="$1" 'BEGIN { printf "%.6f", 10 ^ (db / 20) }'; }

make_signals() {
  local r f l d name
  for r in 8000 6000; do
    for f in 300 350 440 697 1000 1209 1400 2000 2600 3000 3400; do
      for l in -30 -20 -12 -6 -1; do
        for d in 0.3 1.5 3; do
          sox -n -r "$r" -b 16 -c 1 "wav/sine_${f}_${l}_${d}_$r.wav" synth "$d" sine "$f" vol "$(amp "$l")"
        done
      done
      for l in -20 -6 -1; do
        sox -n -r "$r" -b 16 -c 1 "wav/fade_${f}_${l}_$r.wav" synth 1.5 sine "$f" vol "$(amp "$l")" \
          fade h 0.2 1.5 0.2
      done
    done
    for pair in 350+440 440+480 480+620 523+659 660+880 1000+1400; do
      for l in -20 -6; do
        name="wav/chord_${pair}_${l}_$r.wav"
        sox -n -r "$r" -b 16 -c 1 "$work/a.wav" synth 1 sine "${pair%+*}" vol "$(amp "$l")"
        sox -n -r "$r" -b 16 -c 1 "$work/b.wav" synth 1 sine "${pair#*+}" vol "$(amp "$l")"
        sox -m "$work/a.wav" "$work/b.wav" "$name"
        sox "$work/a.wav" "$work/b.wav" "wav/chime_${pair}_${l}_$r.wav"
      done
    done
    local rows=(697 770 852 941) cols=(1209 1336 1477 1633) i j
    for i in 0 1 2 3; do
      for j in 0 1 2 3; do
        for l in -10 -3; do
          sox -n -r "$r" -b 16 -c 1 "$work/a.wav" synth 0.5 sine "${rows[i]}" vol "$(amp "$l")"
          sox -n -r "$r" -b 16 -c 1 "$work/b.wav" synth 0.5 sine "${cols[j]}" vol "$(amp "$l")"
          sox -m "$work/a.wav" "$work/b.wav" "wav/dtmf_${rows[i]}_${cols[j]}_${l}_$r.wav" pad 0 0.3 repeat 2
        done
      done
    done
  done
  rm -f "$work/a.wav" "$work/b.wav"
}

store() {
  local way w base rate
  for way in adpcm mulaw alaw; do
    for r in 8000 6000; do
      mkdir -p "e-$way-$r"
      "$sondrel" -q -e -f "$way" -r "$r" -o "e-$way-$r" wav/*_"$r".wav
    done
  done
  for way in u-law a-law pcm8 pcm16; do mkdir -p "sox-$way"; done
  for w in wav/*.wav; do
    base=$(basename "$w" .wav)
    sox "$w" -t raw -e u-law -b 8 "sox-u-law/$base.vox"
    sox "$w" -t raw -e a-law -b 8 "sox-a-law/$base.vox"
    sox "$w" -t raw -e unsigned -b 8 "sox-pcm8/$base.vox"
    sox "$w" -t raw -e signed -b 16 -L "sox-pcm16/$base.vox"
  done
}

[ -e wav/.made ] || { make_signals; store; touch wav/.made; }

printf '| stored as | files | tie warnings | not converted as what they hold | of them silently as ADPCM | named wrong at >= 0.9 | named right at >= 0.9 |\n'
printf '|---|---|---|---|---|---|---|\n'
for dir in e-adpcm-8000 e-adpcm-6000 e-mulaw-8000 e-mulaw-6000 e-alaw-8000 e-alaw-6000 \
  sox-u-law sox-a-law sox-pcm8 sox-pcm16; do
  case $dir in
    e-adpcm*) truth=adpcm name='' ;;
    e-mulaw* | sox-u-law) truth=mulaw name='µ-law' ;;
    e-alaw* | sox-a-law) truth=alaw name='A-law' ;;
    sox-pcm8) truth=pcm8 name='8-bit' ;;
    sox-pcm16) truth=pcm16 name='16-bit' ;;
  esac
  files=$(find "$dir" -name '*.vox' | wc -l)
  "$sondrel" --probe "$dir"/*.vox >"$dir.probe"
  "$sondrel" -n "$dir"/*.vox >/dev/null 2>"$dir.messages" || true
  ties=$(grep -c "which wins a tie" "$dir.messages" || true)
  # A note says a file converts as another format; every other file converts as ADPCM.
  other=$(grep -c ": note: .* holds " "$dir.messages" || true)
  warned=$(grep -c "warning: '" "$dir.messages" || true)
  if [ "$truth" = adpcm ]; then
    wrongly=$other silent=0
  else
    right=$(grep -c ": note: .* holds $name" "$dir.messages" || true)
    wrongly=$((files - right)) silent=$((files - warned - other))
  fi
  firmWrong=$(awk -F'\t' -v t="$truth" '$3 >= 0.9 && $2 != t' "$dir.probe" | wc -l)
  firmRight=$(awk -F'\t' -v t="$truth" '$3 >= 0.9 && $2 == t' "$dir.probe" | wc -l)
  printf '| %s | %d | %d | %d | %d | %d | %d |\n' "$dir" "$files" "$ties" "$wrongly" "$silent" \
    "$firmWrong" "$firmRight"
done
echo "files in $work"
