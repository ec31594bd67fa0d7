#!/usr/bin/env bash
# The man page heads each option as the program's table of options does, seen
# through --help and the bash completion (both written from the table); it
# names the program's version and renders without a warning. Exits 77
# (skipped) without man and groff.
set -euo pipefail
sondrel=${1:?usage: options_agree.sh path/to/sondrel path/to/completion}
completion=${2:?usage: options_agree.sh path/to/sondrel path/to/completion}
root=$(cd "$(dirname "$0")/../.." && pwd)
page=$root/doc/sondrel.1
if ! command -v man >/dev/null || ! command -v groff >/dev/null; then
  echo "skipped: man or groff is not installed (apt-get install man-db)"
  exit 77
fi
fail() { echo "FAIL: $*"; exit 1; }

warnings=$(groff -ww -man -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
warnings=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns: $warnings"

options_of() { grep -oE '(^|[ ,])--?[a-zA-Z0-9][-a-zA-Z0-9]*' | sed -E 's/^[ ,]//' | sort -u; }
# The option headings of the man page: the lines of its OPTIONS section that
# begin with a dash at the first indent.
from_man=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b |
  sed -n '/^OPTIONS/,/^[A-Z]/p' | grep -E '^       -' | options_of)
# The first column of the option lines of --help.
from_help=$("$sondrel" --help | sed -n '/^Options:/,/^$/p' | sed -E 's/^Options://' |
  cut -c1-30 | options_of)
from_completion=$(tr '\n' ' ' <"$completion" |
  grep -oE "compgen -W '-r[^']*'" | sed -E "s/compgen -W //; s/'//g" | tr ' ' '\n' |
  grep -E '^--?[a-zA-Z0-9]' | sort -u)
[ -n "$from_man" ] || fail "no options found in the man page"
# Each heading as names and whether a value follows ("-r --rate VALUE"): an
# option documented as a switch when it takes a value is the fault to catch.
shape() { sed -E 's/^ +//; s/  +.*//; s/,//g' | awk '{ line = ""
  for (i = 1; i <= NF; i++) line = line ($i ~ /^-/ ? $i : "VALUE") (i < NF ? " " : "")
  print line }'; }
headings_of_man=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b |
  sed -n '/^OPTIONS/,/^[A-Z]/p' | grep -E '^       -' | shape)
# --help sets its headings in columns 10 to 30.
headings_of_help=$("$sondrel" --help | sed -n '/^Options:/,/^$/p' | cut -c10-30 |
  grep -E '^-' | shape)
[ "$headings_of_man" = "$headings_of_help" ] ||
  fail "the man page heads options unlike the program: $(diff <(echo "$headings_of_man") <(echo "$headings_of_help") | grep '^[<>]' | tr '\n' ' ')"
version=$("$sondrel" --version | tail -n 1)
grep -qE "^\.TH SONDREL 1 \"[^\"]*\" \"sondrel $version\"" "$page" ||
  fail "the man page does not name version $version in its .TH line"
[ "$from_man" = "$from_help" ] ||
  fail "the man page and --help list different options: $(diff <(echo "$from_man") <(echo "$from_help") | grep '^[<>]' | tr '\n' ' ')"
[ "$from_man" = "$from_completion" ] ||
  fail "the man page and the bash completion list different options: $(diff <(echo "$from_man") <(echo "$from_completion") | grep '^[<>]' | tr '\n' ' ')"
echo "the man page, --help and the completion list the same $(echo "$from_man" | wc -l) options"
