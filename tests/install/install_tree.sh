#!/usr/bin/env bash
# `cmake --install` puts exactly the program, its man page, its documents and the
# bash completion where GNUInstallDirs says, and the installed program works.
set -euo pipefail
build=$(realpath "${1:?usage: install_tree.sh build-dir}")
root=$(cd "$(dirname "$0")/../.." && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
expected="bin/sondrel
share/bash-completion/completions/sondrel
share/doc/sondrel/LICENSE
share/doc/sondrel/README.md
share/doc/sondrel/quality.md
share/man/man1/sondrel.1"
# The browser page, in a build that has it.
if [ -f "$build/web/index.html" ]; then
  expected=$(printf '%s\n' "$expected" share/sondrel/web/index.html share/sondrel/web/page.css \
    share/sondrel/web/page.js share/sondrel/web/sondrel_module.js | sort)
fi
found=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$found" = "$expected" ] || fail "installed files differ: $(diff <(echo "$expected") <(echo "$found") | grep '^[<>]' | tr '\n' ' ')"
[ -x "$prefix/bin/sondrel" ] || fail "the program is not executable"
cmp -s "$prefix/share/man/man1/sondrel.1" "$root/doc/sondrel.1" || fail "the man page differs"
if [ -f "$build/web/index.html" ]; then
  cmp -s "$prefix/share/sondrel/web/index.html" "$root/web/index.html" || fail "the page differs"
fi

cp "$root/examples/8000/menu.vox" "$prefix/menu.vox"
(cd "$prefix" && ./bin/sondrel -q menu.vox) || fail "the installed program failed"
[ "$(head -c 4 "$prefix/menu.wav")" = RIFF ] || fail "the installed program wrote no WAVE file"
echo "install tree: passed"
