#!/usr/bin/env bash
# Runs one table of decoding and encoding cases through two builds of sondrel
# and compares what each leaves: the files in its folder (bytes), standard
# output, standard error and the exit status. For a change that must not
# change behaviour: old binary against new.
#
#   bench/compare_binaries.sh OLD/sondrel NEW/sondrel
#
# Prints one line per case and "all N cases agree" at the end; exits 1 when
# any case differs, and keeps both folders of that case under $WORK (default
# a temporary folder) to look at. The summary's time ("; 0.1 s") is the one
# thing that is not compared. Needs sox (to make the encoding inputs).
set -euo pipefail

old=$(realpath "$1")
new=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
work=${WORK:-$(mktemp -d)}
inputs=$work/inputs
mkdir -p "$inputs"

# The inputs every case starts from, made once.
cp "$root"/examples/8000/*.vox "$root"/examples/6000/*.vox "$inputs"/
cp "$root"/tests/fixtures/formats/tone440.mulaw "$inputs"/tone.mulaw
cp "$root"/tests/fixtures/formats/tone620.alaw "$inputs"/tone.alaw
head -c 300000 /dev/urandom > "$inputs"/noise.vox
# A large file (above 1 MiB) takes the paths with helper threads.
for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 32 33 34 35 36 37 38 39 40; do
  cat "$inputs"/hold_message.vox
done > "$inputs"/large.vox
sox -n -r 44100 -c 2 -b 16 "$inputs"/stereo.wav synth 3 sine 440 sine 660 vol 0.5
sox -n -r 8000 -c 1 -b 16 "$inputs"/loud.wav synth 2 sine 300 vol 1.5
sox -n -r 22050 -c 1 -e floating-point -b 32 "$inputs"/float.wav synth 2 sine 1000
sox -n -r 8000 -c 1 -b 16 "$inputs"/tone.flac synth 2 sine 500
printf 'not audio at all\n' > "$inputs"/text.wav
printf 'RIFF\0\0\0\0WAVEfmt ' > "$inputs"/container.vox
: > "$inputs"/empty.vox

# name | command, run by bash in a copy of the inputs with `sondrel` on PATH.
cases=$(cat <<'EOF'
default | sondrel hold_message.vox menu.vox
exact | sondrel --exact hold_message.vox
rate 6000 | sondrel slow_line.vox 6000
rate 6000 -r | sondrel -r 6000 slow_line.vox
rate 6000 exact | sondrel --exact -r 6000 slow_line.vox
rate 6000 resample | sondrel --resample -r 6000 slow_line.vox
rate 6000 keep-rate | sondrel --keep-rate -r 6000 slow_line.vox
rate auto | sondrel -r auto hold_message.vox slow_line.vox menu.vox
rate unknown | sondrel hold_message.vox 7000
flac | sondrel --to flac hold_message.vox
flac exact | sondrel --to flac --exact menu.vox
flac 6000 | sondrel --to flac -r 6000 slow_line.vox
flac 6000 resample | sondrel --to flac --resample -r 6000 slow_line.vox
flac 6000 keep-rate | sondrel --to flac --keep-rate -r 6000 slow_line.vox
large | sondrel large.vox
large exact | sondrel --exact large.vox
large 6000 | sondrel -r 6000 large.vox
large 6000 resample | sondrel -r 6000 --resample large.vox
large flac | sondrel --to flac large.vox
large -j1 | sondrel -j 1 --exact large.vox
noise | sondrel noise.vox
noise exact | sondrel --exact noise.vox
format mulaw | sondrel -f mulaw tone.mulaw
format alaw | sondrel -f alaw tone.alaw
format auto | sondrel -f auto tone.mulaw tone.alaw menu.vox noise.vox
format pcm8 | sondrel -f pcm8 menu.vox
format pcm16 | sondrel -f pcm16 menu.vox
format swapped | sondrel -f adpcm-swapped menu.vox
judged by default | sondrel tone.mulaw tone.alaw
probe | sondrel --probe hold_message.vox slow_line.vox tone.mulaw noise.vox container.vox empty.vox
probe nul | sondrel --probe -0 hold_message.vox menu.vox
container | sondrel container.vox
force | sondrel --force container.vox
empty | sondrel empty.vox
missing | sondrel nothing.vox
pattern | sondrel '*.vox'
quiet | sondrel -q '*.vox'
output dir | sondrel -o out hold_message.vox menu.vox
dry run | sondrel -n hold_message.vox menu.vox
keep extension | sondrel --keep-extension menu.vox
no keep date | sondrel --no-keep-date menu.vox && test -n "$(find menu.wav -newer menu.vox)" && echo newer
update twice | sondrel menu.vox && sondrel -u menu.vox hold_message.vox
foreign output | cp text.wav menu.wav && sondrel menu.vox
foreign output overwrite | cp text.wav menu.wav && sondrel --overwrite menu.vox
own input | sondrel --keep-extension menu.vox && sondrel -f pcm16 --keep-extension menu.vox.wav
collision | cp menu.vox menu.VOX && sondrel menu.vox menu.VOX
stdout | sondrel -c hold_message.vox > piped.wav
stdout 6000 | sondrel -c -r 6000 slow_line.vox > piped.wav
stdout flac | sondrel -c --to flac menu.vox > piped.flac
stdin stdout | sondrel - < menu.vox > piped.wav
stdin pipe | cat large.vox | sondrel - | cat > piped.wav
stdin pipe flac | cat menu.vox | sondrel --to flac - | cat > piped.flac
stdin pipe 6000 resample | cat slow_line.vox | sondrel -r 6000 --resample - | cat > piped.wav
stdin pipe exact | cat large.vox | sondrel --exact - | cat > piped.wav
files from | printf 'menu.vox\nhold_message.vox\n' | sondrel --files-from -
encode | sondrel -e stereo.wav loud.wav float.wav tone.flac
encode 6000 | sondrel -e stereo.wav loud.wav 6000
encode effort 0 | sondrel -e --effort 0 stereo.wav float.wav
encode effort 1 | sondrel -e --effort 1 stereo.wav
encode effort 3 | sondrel -e --effort 3 loud.wav
encode standard | sondrel -e --decoder standard stereo.wav
encode multiplication | sondrel -e --decoder multiplication stereo.wav
encode effort 0 multiplication | sondrel -e --effort 0 --decoder multiplication stereo.wav loud.wav
encode 6000 effort 0 | sondrel -e --effort 0 -r 6000 stereo.wav
encode mulaw | sondrel -e -f mulaw stereo.wav loud.wav
encode alaw 6000 | sondrel -e -f alaw -r 6000 stereo.wav
encode gain | sondrel -e --gain -6 stereo.wav
encode normalize | sondrel -e --normalize stereo.wav float.wav
encode clips | sondrel -e --gain 12 stereo.wav
encode not audio | sondrel -e text.wav
encode exists | sondrel -e stereo.wav && sondrel -e stereo.wav
encode overwrite | sondrel -e stereo.wav && sondrel -e --overwrite stereo.wav
encode update | sondrel -e stereo.wav && sondrel -e -u stereo.wav
encode dry run | sondrel -e -n stereo.wav
encode labelled vox | sondrel --keep-rate -r 6000 slow_line.vox && sondrel -e slow_line.wav
encode stdout | sondrel -e -c stereo.wav > piped.vox
encode stdin | sondrel -e - < stereo.wav > piped.vox
encode stdin pipe | cat stereo.wav | sondrel -e - | cat > piped.vox
encode stdin pipe normalize | cat stereo.wav | sondrel -e --normalize - | cat > piped.vox
round trip | sondrel -e -o enc stereo.wav && sondrel -o dec enc/stereo.vox
usage error | sondrel --bogus
help | sondrel --help
version | sondrel --version
EOF
)

# Runs one case with the binary $2 in the folder $3.
run_case() {
  local command=$1 binary=$2 folder=$3
  mkdir -p "$folder/bin" "$folder/files"
  cp "$binary" "$folder/bin/sondrel"
  cp -p "$inputs"/* "$folder/files/"
  local status=0
  (cd "$folder/files" && PATH="$folder/bin:$PATH" bash -c "$command" \
    > "$folder/stdout" 2> "$folder/stderr") < /dev/null || status=$?
  echo "$status" > "$folder/status"
  # The summary's time is the one thing that differs from run to run.
  sed -i -E 's/; [0-9]+(\.[0-9]+)? s$/; N s/' "$folder/stdout" "$folder/stderr"
  (cd "$folder/files" && find . -type f -print0 | sort -z | xargs -0 sha256sum) > "$folder/files.sha256"
}

count=0
differing=0
while IFS='|' read -r name command; do
  name=$(echo "$name" | xargs)
  [[ -z $name ]] && continue
  count=$((count + 1))
  slug=$(echo "$name" | tr ' ' '_')
  run_case "$command" "$old" "$work/old/$slug"
  run_case "$command" "$new" "$work/new/$slug"
  what=()
  for part in status stdout stderr files.sha256; do
    cmp -s "$work/old/$slug/$part" "$work/new/$slug/$part" || what+=("$part")
  done
  if ((${#what[@]} == 0)); then
    printf 'same     %-32s status %s\n' "$name" "$(cat "$work/new/$slug/status")"
    rm -rf "$work/old/$slug" "$work/new/$slug"
  else
    differing=$((differing + 1))
    printf 'DIFFERS  %-32s %s (kept under %s)\n' "$name" "${what[*]}" "$work"
  fi
done <<< "$cases"

if ((differing > 0)); then
  echo "$differing of $count cases differ"
  exit 1
fi
echo "all $count cases agree"
