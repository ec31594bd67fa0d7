#!/usr/bin/env bash
# Makes the bundled VOX examples: espeak-ng speech, resampled by sox to the
# recording rate and encoded by this project's own encoder.
# Needs espeak-ng and sox; run from the repository root after
# `cmake --build build --target sondrel_encode_raw`.
set -euo pipefail
encoder=${1:-build/sondrel_encode_raw}

speak() { # voice rate text output
  espeak-ng -v "$1" -s 150 -w /dev/stdout "$3" |
    sox -t wav - -t raw -r "$2" -c 1 -b 16 -e signed-integer -L - gain -n -6 |
    "$encoder" > "$4"
}

speak en-us 8000 "Thank you for calling. All of our agents are busy. Please hold, and your call will be answered in the order it was received." examples/8000/hold_message.vox
speak en-gb+f3 8000 "To hear your messages, press one. To record a greeting, press two." examples/8000/menu.vox
speak en-us+m3 6000 "This recording was made at six thousand samples per second. It plays at the right speed when converted with the rate six thousand." examples/6000/slow_line.vox
