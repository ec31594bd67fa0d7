#!/usr/bin/env bash
# Checks the Debian package that packaging/make_packages.sh made: its contents,
# lintian without errors, and that it installs, converts the examples and shows
# its man page. Changes the system (dpkg -i): for CI machines.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
package=$(ls "$root"/dist/sondrel_*_amd64.deb)
fail() { echo "FAIL: $*"; exit 1; }

expected="./usr/bin/sondrel
./usr/share/bash-completion/completions/sondrel
./usr/share/doc/sondrel/README.md
./usr/share/doc/sondrel/changelog.Debian.gz
./usr/share/doc/sondrel/copyright
./usr/share/man/man1/sondrel.1.gz"
found=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $6 }' | sort)
[ "$found" = "$expected" ] || fail "package contents differ: $found"
dpkg-deb -f "$package" Depends | grep -q 'libc6' || fail "no Depends line on libc6"
lintian --fail-on error "$package" || fail "lintian reports errors"

dpkg -i "$package" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$root/examples/8000" "$root/examples/6000" "$work/"
(cd "$work" && sondrel -q '8000/*.vox' && sondrel -q '6000/*.vox' 6000) || fail "the installed sondrel failed"
[ "$(find "$work" -name '*.wav' | wc -l)" = 3 ] || fail "not three outputs"
man -w sondrel >/dev/null || fail "man does not find the page"
[ -z "$(MANWIDTH=80 man sondrel 2>&1 >/dev/null)" ] || fail "man warns"
MANWIDTH=80 man sondrel 2>/dev/null | grep -q 'EXIT STATUS' || fail "the man page does not render"
echo "package: passed"
