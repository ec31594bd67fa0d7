#!/usr/bin/env bash
# Checks the packages that packaging/make_packages.sh made: the Windows ZIP's
# contents and text files; the Debian package's contents, lintian without
# errors, and that it installs, converts the examples and shows its man page;
# the browser page in both.
# Changes the system (dpkg -i): for CI machines.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
package=$(ls "$root"/dist/sondrel_*_amd64.deb)
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The ZIP: the program, the README written for Windows users, the man page as
# text (they have no man), the licence and the notices of the libraries built
# in, every text file in CR LF; the browser page in web/.
zip=$(ls "$root"/dist/sondrel-*-windows-x86_64.zip)
mkdir "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$zip")
found=$(cd "$work/zip" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ')
[ "$found" = "LICENSE.txt README.txt THIRD-PARTY.txt quality.txt sondrel.exe sondrel.txt web/index.html web/page.css web/page.js web/sondrel_module.js " ] || fail "ZIP contents differ: $found"
for text in LICENSE.txt README.txt THIRD-PARTY.txt quality.txt sondrel.txt; do
  if grep -qv $'\r$' "$work/zip/$text"; then fail "$text has a line end without CR"; fi
done
cmp -s "$work/zip/README.txt" <(sed 's/$/\r/' "$root/packaging/README.txt") ||
  fail "the ZIP's README.txt is not packaging/README.txt"
cmp -s "$work/zip/THIRD-PARTY.txt" <(sed 's/$/\r/' "$root/packaging/THIRD-PARTY.txt") ||
  fail "the ZIP's THIRD-PARTY.txt is not packaging/THIRD-PARTY.txt"
grep -q '^EXIT STATUS' "$work/zip/sondrel.txt" || fail "sondrel.txt is not the man page"

expected="./usr/bin/sondrel
./usr/share/bash-completion/completions/sondrel
./usr/share/doc/sondrel/README.md
./usr/share/doc/sondrel/changelog.Debian.gz
./usr/share/doc/sondrel/copyright
./usr/share/doc/sondrel/quality.md
./usr/share/man/man1/sondrel.1.gz
./usr/share/sondrel/web/index.html
./usr/share/sondrel/web/page.css
./usr/share/sondrel/web/page.js
./usr/share/sondrel/web/sondrel_module.js"
found=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$found" = "$expected" ] || fail "package contents differ: $found"
dpkg-deb -f "$package" Depends | grep -q 'libc6' || fail "no Depends line on libc6"
lintian --fail-on error "$package" || fail "lintian reports errors"

dpkg -i "$package" >/dev/null
cp -r "$root/examples/8000" "$root/examples/6000" "$work/"
(cd "$work" && sondrel -q '8000/*.vox' && sondrel -q '6000/*.vox' 6000) || fail "the installed sondrel failed"
[ "$(find "$work" -name '*.wav' | wc -l)" = 3 ] || fail "not three outputs"
man -w sondrel >/dev/null || fail "man does not find the page"
[ -z "$(MANWIDTH=80 man sondrel 2>&1 >/dev/null)" ] || fail "man warns"
MANWIDTH=80 man sondrel 2>/dev/null | grep -q 'EXIT STATUS' || fail "the man page does not render"
echo "package: passed"
