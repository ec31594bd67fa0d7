#!/usr/bin/env bash
# Cross-builds sondrel.exe and runs it under Wine beside the Linux build: the same
# WAVE bytes, the same console text with CR LF line ends, the same exit statuses,
# and the Windows search rules. Exits 77 (skipped) when MinGW-w64 or Wine is missing.
set -euo pipefail
shopt -s nullglob
root=$(cd "$(dirname "$0")/../.." && pwd)
linux_sondrel=$(realpath "${1:?usage: run_under_wine.sh path/to/linux/sondrel [build dir]}")
build=$(realpath -m "${2:-$root/build-windows}")

if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "skipped: MinGW-w64 is not installed (apt-get install g++-mingw-w64-x86-64)"
  exit 77
fi
wine=$(command -v wine64 || command -v wine || true)
if [ -z "$wine" ]; then
  echo "skipped: Wine is not installed (apt-get install wine64)"
  exit 77
fi

if ! command -v sox >/dev/null; then
  echo "skipped: sox is not installed (apt-get install sox); it makes the audio to encode"
  exit 77
fi
# The static libsndfile and libsoxr for Windows, built once from Debian's sources.
deps=$("$root/cmake/windows_deps.sh")
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DSONDREL_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DSONDREL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target sondrel sondrel_platform_check >/dev/null
exe="$build/sondrel.exe"
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all
# Wine reads the arguments it is given, and names them to Windows, in the locale's
# character set: UTF-8, as the Linux build's names are.
export LC_ALL=C.UTF-8
"$wine" wineboot --init >/dev/null 2>&1 || true

work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
crlf_to_lf() { sed 's/\r$//'; }
drop_seconds() { sed -E 's/; [0-9.]+ s$//'; }

# Runs both builds with the same arguments in two copies of a directory, then
# compares console text, exit status and every file left behind. Standard input
# is the file $stdin_from of that directory if set, else nothing.
compare_runs() { # name setup-function arguments...
  local name=$1 setup=$2
  shift 2
  rm -rf "$work/linux" "$work/windows"
  mkdir "$work/linux" "$work/windows"
  (cd "$work/linux" && "$setup")
  (cd "$work/windows" && "$setup")
  local linux_status=0 windows_status=0
  (cd "$work/linux" && "$linux_sondrel" "$@" <"${stdin_from:-/dev/null}" >"$work/linux.out" 2>"$work/linux.err") || linux_status=$?
  (cd "$work/windows" && "$wine" "$exe" "$@" <"${stdin_from:-/dev/null}" >"$work/windows.out" 2>"$work/windows.err") || windows_status=$?
  [ "$linux_status" = "$windows_status" ] || fail "$name: exit status $windows_status, Linux gives $linux_status"
  if grep -qv $'\r$' "$work/windows.out"; then fail "$name: a console line without CR LF"; fi
  # Paths below a searched folder, and the hint at a folder's files, are joined
  # with the platform's separator.
  cmp -s <(crlf_to_lf <"$work/windows.out" | tr '\\' /) "$work/linux.out" ||
    fail "$name: console text differs"
  # The summary's seconds are the one thing that may differ.
  cmp -s <(crlf_to_lf <"$work/windows.err" | tr '\\' / | drop_seconds) <(drop_seconds <"$work/linux.err") ||
    fail "$name: error text differs"
  while IFS= read -r -d '' file; do
    cmp -s "$work/linux/$file" "$work/windows/$file" || fail "$name: $file differs"
  done < <(cd "$work/linux" && find . -type f -print0)
  [ "$(cd "$work/linux" && find . | sort)" = "$(cd "$work/windows" && find . | sort)" ] ||
    fail "$name: different files left behind"
  echo "checked: $name"
}

examples_8000() { cp "$root"/examples/8000/*.vox .; }
examples_6000() { cp "$root"/examples/6000/*.vox .; }
fixtures() {
  for bytes in 0 1 2 3 1000 100000; do head -c "$bytes" "$root/examples/8000/menu.vox" >"cut$bytes.vox"; done
  head -c 700001 /dev/zero | tr '\0' '\167' >saturated.vox
  cp "$root"/tests/fuzz/corpus/decoder/* .
  # Past 1 MiB a file is decoded, filtered and written on several threads.
  for _ in $(seq 30); do cat "$root"/examples/8000/*.vox; done >long.vox
  truncate -s 1500001 long.vox
  head -c 1300000 /dev/zero | tr '\0' '\167' >long_saturated.vox
}
blocked_output() { examples_8000; mkdir hold_message.wav; }
# An older, longer conversion stands under the output's name.
stale_outputs() { examples_8000; "$linux_sondrel" -q -c hold_message.vox >menu.wav; }
nothing() { :; }
formats() {
  examples_8000
  cp "$root/tests/fixtures/formats/tone440.mulaw" mu.vox
  cp "$root/tests/fixtures/formats/tone620.alaw" a.vox
  { printf 'RIFF\044\020\0\0WAVEfmt '; cat "$root/examples/8000/menu.vox"; } >wave.vox
}
tree() {
  mkdir -p calls/2024/01 calls/2024/02 calls/.trash
  cp "$root/examples/8000/menu.vox" calls/2024/01/a.vox
  cp "$root/examples/8000/hold_message.vox" calls/2024/02/b.vox
  cp "$root/examples/6000/slow_line.vox" calls/top.vox
  cp "$root/examples/8000/menu.vox" calls/.trash/c.vox
  touch -d @1600000000 calls/2024/01/a.vox calls/2024/02/b.vox calls/top.vox
  printf 'calls/top.vox\ncalls/2024/01/a.vox\n' >list.txt
}

# Prompts to encode, in several forms, made from a decoded example.
audio() {
  "$linux_sondrel" -q "$root/examples/8000/menu.vox" -o . >/dev/null
  sox -q -R -D menu.wav -r 44100 -c 2 -b 16 stereo44.wav
  sox -q -R -D menu.wav -r 48000 -e floating-point -b 32 float48.wav
  sox -q -R -D menu.wav -r 22050 -b 24 pcm24.aiff
  sox -q -R -D menu.wav -r 11025 -b 16 pcm16.au
  echo "not audio" >notes.txt
}
audio_and_a_recording() { audio; echo "the original recording" >stereo44.vox; }
# Compressed inputs, which the Windows build reads through its static Xiph
# libraries: a name, then sox's options for making it from a speech fixture.
compressed_inputs=(
  "speech16.flac -r 16000 -b 16"
  "stereo44.flac -r 44100 -c 2 -b 24"
  "speech22.ogg -r 22050 -C 3"
  "stereo48.ogg -r 48000 -c 2"
)
compressed_audio() {
  sox -q -t raw -r 8000 -c 1 -b 16 -e signed-integer -L "$root/tests/fixtures/speech/english.raw" speech.wav
  local entry name options
  for entry in "${compressed_inputs[@]}"; do
    read -r name options <<<"$entry"
    # shellcheck disable=SC2086 # the options are words
    sox -q -R -D speech.wav $options "$name"
  done
  rm speech.wav
}
# MP3 files as the Linux build writes them, at 8000 Hz and, resampled, at
# 16000: encoding them into 16-bit linear PCM at their own rate stores the
# samples libsndfile's mpg123 decodes, unchanged.
mp3_audio() {
  "$linux_sondrel" -q --to mp3 -o . "$root/examples/8000/menu.vox" >/dev/null
  "$linux_sondrel" -q --to mp3 --output-rate 16000 --bitrate 64 -o . \
    "$root/examples/8000/hold_message.vox" >/dev/null
}
# Several MiB: decoded in many chunks on several threads, and read by the
# encoder from wherever libsndfile asks.
large() {
  for _ in $(seq 150); do cat "$root"/examples/8000/*.vox; done >large.vox
  truncate -s 6000001 large.vox
}
large_audio() {
  large
  "$linux_sondrel" -q --exact large.vox >/dev/null
  sox -q -R -D large.wav -r 44100 -c 2 -b 16 large44.wav
  rm large.vox large.wav
}
# Names outside the ANSI code page (1252 under Wine), which reach their files only
# through the wide command line and the wide file functions.
unicode_names() {
  cp "$root/examples/8000/menu.vox" é.vox
  cp "$root/examples/8000/hold_message.vox" 日本語.vox
  cp "$root/examples/6000/slow_line.vox" '😀 call.vox'
  mkdir -p Ünïcode/日本
  cp "$root/examples/8000/hold_message.vox" Ünïcode/日本/ß.vox
  printf '%s\n' é.vox 日本語.vox '😀 call.vox' Ünïcode/日本/ß.vox 'ñ.vox' >names.txt
}

compare_runs "examples at 8000 Hz" examples_8000 '*.vox'
compare_runs "examples at 6000 Hz" examples_6000 '*.vox' 6000
compare_runs "fixtures, default" fixtures '*'
compare_runs "fixtures, exact, 6000 Hz" fixtures '*' 6 --exact
compare_runs "fixtures, exact" fixtures '*' --exact
compare_runs "no arguments" nothing
compare_runs "nothing matches" nothing '*.vox' 6000
compare_runs "a failing file" blocked_output '*.vox'
compare_runs "replacing existing outputs" stale_outputs '*.vox'
compare_runs "an unknown option" examples_8000 -q '*.vox'
compare_runs "the rate option" examples_6000 --rate 6000 '*.vox'
compare_runs "a strict rate option" examples_6000 -r 16000 '*.vox'
compare_runs "a missing name and the rate last" examples_8000 menu.vox gone.vox hold_message.vox 6
compare_runs "a rate that is neither" examples_8000 '*.vox' 11025
compare_runs "keeping the extension" examples_8000 --keep-extension '*.vox'
compare_runs "a tree, -R -o, four jobs" tree -j 4 -R -o wav 'calls/*.vox'
compare_runs "a list, -o, one job" tree -j 1 --files-from list.txt -o wav 6000
compare_runs "a dry run" tree -n -R 'calls/*.vox'
compare_runs "quiet" blocked_output -q '*.vox'
compare_runs "formats: refusal and the warning" formats '*.vox'
compare_runs "formats: --format auto" formats -f auto --force '*.vox' 6000
compare_runs "formats: --probe" formats --probe '*.vox'
compare_runs "formats: --format mulaw" formats --format mulaw mu.vox
compare_runs "encoding WAVE, AIFF and AU at 8000 Hz" audio -e '*'
compare_runs "encoding at 6000 Hz, normalized, into µ-law" audio --encode --normalize -f mulaw '*' 6000
compare_runs "encoding with gain that clips, into A-law" audio -e --gain 12 -f alaw '*.wav'
compare_runs "encoding with the widest search, for the hardware, at 6000 Hz" audio -e --effort 3 --decoder standard '*.wav' 6000
compare_runs "encoding with the nearest code, for software" audio -e --effort 0 --decoder multiplication '*.wav'
compare_runs "encoding FLAC and Ogg Vorbis" compressed_audio -e '*'
# Both builds failing alike would pass the comparison: each input must be encoded.
for entry in "${compressed_inputs[@]}"; do
  name=${entry%% *}
  [ -s "$work/windows/${name%.*}.vox" ] || fail "encoding FLAC and Ogg Vorbis: no output for $name"
done
compare_runs "encoding never replaces a file unasked" audio_and_a_recording -e '*.wav'
compare_runs "encoding replaces it when asked" audio_and_a_recording -e --overwrite '*.wav'
compare_runs "--resample" examples_6000 --resample '*.vox' 6000
compare_runs "--resample --exact, A-law" formats --resample --exact -f alaw a.vox 6000
compare_runs "--output-rate 16000" examples_8000 --output-rate 16000 '*.vox'
compare_runs "--output-rate 44100 from 6000 Hz, FLAC" examples_6000 --output-rate 44100 --to flac '*.vox' 6000
# An ADPCM encoding carries every sample's difference on through its state:
# the same VOX bytes say libsndfile's mpg123 decoded the same samples.
compare_runs "decoding MP3: the samples, encoded" mp3_audio -e menu.mp3
compare_runs "decoding MP3 at 16000 Hz, resampled and encoded into µ-law" mp3_audio -e -f mulaw hold_message.mp3
# LAME's floating point takes other turns in the MinGW-w64 build, and the MP3
# bytes differ in a few frames: the Windows build's MP3 must hold as many
# samples, which the Linux build reads back.
mkdir "$work/mp3"
cp "$root/examples/8000/menu.vox" "$work/mp3/"
(cd "$work/mp3" && "$wine" "$exe" -q --to mp3 menu.vox && "$linux_sondrel" -q -e -o back menu.mp3) \
  >/dev/null 2>&1 || fail "--to mp3: exit status $?"
[ "$(stat -c %s "$work/mp3/back/menu.vox")" = "$(stat -c %s "$root/examples/8000/menu.vox")" ] ||
  fail "--to mp3: the Windows build's MP3 holds another number of samples"
echo "checked: --to mp3"
compare_runs "a file of several MiB, exact" large --exact large.vox
compare_runs "a file of several MiB, default, one job" large -j 1 large.vox
compare_runs "encoding a WAVE file of several MiB" large_audio -e large44.wav
compare_runs "names outside the code page: a pattern" unicode_names '*.vox'
compare_runs "names outside the code page: by name" unicode_names é.vox 日本語.vox '😀 call.vox' Ünïcode/日本/ß.vox ñ.vox Ünïcode
compare_runs "names outside the code page: a list, -o" unicode_names --files-from names.txt -o 出力
stdin_from=names.txt compare_runs "names outside the code page: a list on standard input" unicode_names --files-from - -o 出力
compare_runs "names outside the code page: -R -o" unicode_names -R -o 出力 'Ünïcode/*.vox'
compare_runs "names outside the code page: no such folder" unicode_names '不在/*.vox' '😀*.vox'

# The version record, with the program's own version, and the icon are in the executable.
version=$("$linux_sondrel" --version | tail -n 1)
for text in "FileVersion" "$version.0" "ProductVersion" "Converts Dialogic VOX (4-bit ADPCM) recordings into 16-bit PCM WAVE files"; do
  # grep reads to the end: with -q it would stop at the first match, and strings,
  # still writing about a large executable, would end on SIGPIPE, which
  # pipefail counts as a failure.
  strings -el "$exe" | grep -xF "$text" >/dev/null || fail "resources: no '$text' in the version record"
done
x86_64-w64-mingw32-objdump -h "$exe" | grep -q '\.rsrc' || fail "resources: no resource section"
echo "checked: version record and resources"

# The Windows search: hidden and system entries and directories are passed over,
# matching ignores case, and outputs land beside inputs in the pattern's directory.
mkdir -p "$work/rules/calls/sub.vox"
cp "$root/examples/8000/menu.vox" "$work/rules/calls/a.vox"
cp "$root/examples/8000/menu.vox" "$work/rules/calls/LOUD.VOX"
cp "$root/examples/8000/menu.vox" "$work/rules/calls/hidden.vox"
cp "$root/examples/8000/menu.vox" "$work/rules/calls/system.vox"
(cd "$work/rules" && "$wine" cmd /c 'attrib +h calls\hidden.vox' && "$wine" cmd /c 'attrib +s calls\system.vox') >/dev/null 2>&1
status=0
(cd "$work/rules" && "$wine" "$exe" 'calls\*.vox' >"$work/rules.out" 2>&1) || status=$?
if [ "$status" != 0 ]; then fail "search rules: exit status $status"; fi
for line in 'calls\a.vox -> calls\a.wav : ' 'calls\LOUD.VOX -> calls\LOUD.wav : '; do
  grep -qxF "$line"$'\r' "$work/rules.out" || fail "search rules: missing '$line'"
done
if grep -qE 'hidden|system|sub\.vox' "$work/rules.out"; then fail "search rules: a hidden, system or directory entry was converted"; fi
[ "$(grep -c ' OK\.' "$work/rules.out")" = 2 ] || fail "search rules: not exactly two conversions"
cmp -s "$work/rules/calls/a.wav" "$work/rules/calls/LOUD.wav" || fail "search rules: outputs differ"
[ -e "$work/rules/calls/a.wav" ] && [ ! -e "$work/rules/a.wav" ] || fail "search rules: output not beside its input"
echo "checked: Windows search rules"

# '?' stands for one character as Windows counts them, in the search and below
# -R alike, and case is ignored outside ASCII too.
mkdir -p "$work/one/sub"
cp "$root/examples/8000/menu.vox" "$work/one/É.vox"
cp "$root/examples/8000/menu.vox" "$work/one/sub/日.vox"
cp "$root/examples/8000/menu.vox" "$work/one/ab.vox"
(cd "$work/one" && "$wine" "$exe" -q '?.VOX' && "$wine" "$exe" -q -R -o out '?.vox') >"$work/one.out" 2>&1 ||
  fail "one character: exit status $?"
[ -f "$work/one/É.wav" ] && [ -f "$work/one/out/É.wav" ] && [ -f "$work/one/out/sub/日.wav" ] ||
  fail "one character: '?' did not match one character outside ASCII"
[ ! -e "$work/one/ab.wav" ] && [ ! -e "$work/one/out/ab.wav" ] || fail "one character: '?' matched two"
echo "checked: '?' is one character outside ASCII too"

# On a console, names outside the code page show as they are: Wine gives the
# program a console when it runs in a terminal (a pseudo-terminal here).
if command -v script >/dev/null; then
  mkdir "$work/console"
  cp "$root/examples/8000/menu.vox" "$work/console/é.vox"
  cp "$root/examples/8000/menu.vox" "$work/console/日本語.vox"
  (cd "$work/console" && script -qec "$(printf '%q ' "$wine" "$exe" é.vox 日本語.vox)" /dev/null </dev/null) |
    sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g; s/\x1b\][^\x07]*\x07//g' | tr -d '\r ' >"$work/console.out" ||
    fail "console: exit status $?"
  for line in "é.vox->é.wav:" "日本語.vox->日本語.wav:"; do
    grep -qxF "$line" "$work/console.out" || fail "console: no '$line'"
  done
  echo "checked: names outside the code page on a console"
else
  echo "skipped: names on a console (script(1) is missing: apt-get install bsdutils)"
fi

# The platform layer on its own: positional reads and writes from two threads
# on one file, list reads, the output folder entered without links, names. Wine
# cannot make a junction or symbolic link (CreateSymbolicLinkW makes nothing,
# FSCTL_SET_REPARSE_POINT is not supported), but shows a symbolic link of the
# host as a reparse point: that is the link below the output folder.
mkdir -p "$work/platform/listes" "$work/platform/out" "$work/platform/elsewhere"
printf 'a.vox\n' >"$work/platform/listes/名前.txt"
touch "$work/platform/out/file.txt"
ln -s ../elsewhere "$work/platform/out/link"
printf 'é.vox\r\n日本語.vox\n\x1a😀 call.vox\n' |
  (cd "$work/platform" && "$wine" "$build/sondrel_platform_check.exe" 'é 日本語 😀') >"$work/platform.out" 2>&1 ||
  fail "platform checks: $(grep -v '^all' "$work/platform.out" | tr -d '\r' | paste -sd ';')"
echo "checked: the platform layer"

# --to flac: the Windows build's FLAC files, written through its own static
# libsndfile and libFLAC, hold the samples of the Linux build's.
mkdir -p "$work/flac/linux" "$work/flac/windows"
for side in linux windows; do cp "$root"/examples/8000/*.vox "$root"/examples/6000/*.vox "$work/flac/$side/"; done
(cd "$work/flac/linux" && "$linux_sondrel" -q --to flac '*.vox') || fail "FLAC: the Linux build failed"
(cd "$work/flac/windows" && "$wine" "$exe" -q --to flac '*.vox') >"$work/flac.out" 2>&1 ||
  fail "FLAC: $(tr -d '\r' <"$work/flac.out" | paste -sd ';')"
for example in hold_message menu slow_line; do
  [ "$(head -c 4 "$work/flac/windows/$example.flac" 2>/dev/null)" = fLaC ] || fail "FLAC: $example.flac is not FLAC"
  cmp -s <(sox "$work/flac/windows/$example.flac" -t raw - 2>/dev/null) \
    <(sox "$work/flac/linux/$example.flac" -t raw - 2>/dev/null) || fail "FLAC: $example.flac holds other samples"
done
echo "checked: --to flac holds the Linux build's samples"

# Output names that differ only in case are one file on Windows: the second is a
# collision, not a silent replacement. A device name is refused, never read.
mkdir "$work/case"
cp "$root/examples/8000/menu.vox" "$work/case/A.vox"
cp "$root/examples/8000/hold_message.vox" "$work/case/a.v"
status=0
(cd "$work/case" && "$wine" "$exe" '*' NUL >"$work/case.out" 2>"$work/case.err") || status=$?
[ "$status" = 1 ] || fail "case collision: exit status $status, not 1"
grep -qE "^Convert '(A\.vox|a\.v)' is failed: its output '(A|a)\.wav' belongs to '(a\.v|A\.vox)' in this run" \
  <(crlf_to_lf <"$work/case.out") || fail "case collision: no collision line"
[ "$(grep -c ' OK\.' "$work/case.out")" = 1 ] || fail "case collision: not exactly one conversion"
grep -qF "Open 'NUL' is failed! Not an ordinary file" "$work/case.out" || fail "device name: not refused"
# The one output is the first input's: the later one did not replace it.
first=$(crlf_to_lf <"$work/case.out" | sed -n 's/ -> .* : $//p' | head -n 1)
mkdir "$work/case-linux"
cp "$work/case/$first" "$work/case-linux/$first"
(cd "$work/case-linux" && "$linux_sondrel" "$first" >/dev/null)
cmp -s "$work/case/"*.wav "$work/case-linux/"*.wav || fail "case collision: the first input's output was replaced"
echo "checked: outputs that differ only in case collide; device names are refused"

# Dates and updates: outputs carry their input's time, and a second run with -u
# converts nothing. A tree mirrored deep below the output folder passes the
# 260-character limit of plain Windows paths.
mkdir "$work/dates"
(cd "$work/dates" && tree)
deep=wav/$(printf 'd%.0s' {1..90})/$(printf 'e%.0s' {1..90})/$(printf 'f%.0s' {1..90})
(cd "$work/dates" && "$wine" "$exe" -R -o "$deep" 'calls/*.vox' >"$work/dates.out" 2>&1) ||
  fail "deep tree: exit status $?"
[ "$(stat -c %Y "$work/dates/$deep/2024/01/a.wav" 2>/dev/null)" = 1600000000 ] ||
  fail "dates: the output does not carry its input's time"
(cd "$work/dates" && "$wine" "$exe" -u -R -o "$deep" 'calls/*.vox' >"$work/dates2.out" 2>"$work/dates2.err") ||
  fail "update: exit status $?"
grep -qF "0 converted, 0 skipped, 3 up to date, 0 failed" "$work/dates2.err" || fail "update: converted again"
[ "$(find "$work/dates/wav" -name '*.wav' | wc -l)" = 3 ] || fail "deep tree: not three outputs"
echo "checked: dates, --update and a tree deeper than 260 characters"

# Standard input and output give the Linux bytes, from a file or a pipe, to a file
# or a pipe, decoding and encoding; a reader that goes away ends the run with 141.
mkdir "$work/pipes"
(cd "$work/pipes" && large && audio)
for way in "- <large.vox >out" "--exact - <large.vox >out" "-c large.vox | cat >out" \
  "- <large.vox | cat >out" "-e - <stereo44.wav >out" "-e - <pcm16.au | cat >out"; do
  (cd "$work/pipes" && eval "'$linux_sondrel' $way" && mv out linux.out) 2>/dev/null ||
    fail "pipes: '$way' failed on Linux"
  (cd "$work/pipes" && eval "'$wine' '$exe' $way") 2>/dev/null || fail "pipes: '$way' failed"
  cmp -s "$work/pipes/out" "$work/pipes/linux.out" || fail "pipes: '$way' differs from Linux"
done
status=$(cd "$work/pipes" && { "$wine" "$exe" -c large.vox 2>"$work/pipes.err"; echo $? >status; } |
  head -c 100 >/dev/null; cat status)
[ "$status" = 141 ] || fail "pipes: a reader that went away gave status $status, not 141"
[ ! -s "$work/pipes.err" ] || fail "pipes: a reader that went away brought a message"
echo "checked: standard input and output"

# Ctrl-C in the middle of a file: Wine delivers SIGINT as the console's Ctrl-C event.
mkdir "$work/interrupt"
truncate -s 300000000 "$work/interrupt/long.vox"
# The previous output is a conversion's, which a new run may replace.
head -c 4000 "$root/examples/8000/menu.vox" >"$work/interrupt/previous.vox"
(cd "$work/interrupt" && "$linux_sondrel" -q previous.vox && mv previous.wav long.wav && rm previous.vox)
cp "$work/interrupt/long.wav" "$work/interrupt.previous"
(cd "$work/interrupt" && exec "$wine" "$exe" long.vox >"$work/interrupt.out" 2>&1) &
runner=$!
for _ in $(seq 1000); do
  compgen -G "$work/interrupt/.sondrel-*.tmp" >/dev/null && break
  sleep 0.01
done
pkill -INT -f 'sondrel.exe long.vox' || true
status=0
wait "$runner" || status=$?
[ "$status" = 130 ] || fail "interrupt: exit status $status, not 130"
cmp -s "$work/interrupt/long.wav" "$work/interrupt.previous" || fail "interrupt: old output changed"
! compgen -G "$work/interrupt/.sondrel-*.tmp" >/dev/null || fail "interrupt: temporary file left"
echo "checked: Ctrl-C removes the temporary file"

[ "$failures" = 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all Windows checks passed"
