#!/usr/bin/env bash
# The longest functions (lines from universal-ctags' start to end) and the
# largest files under src/, of the tree at $1 (default: this one).
#
#   bench/code_sizes.sh [TREE]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
echo "-- longest functions"
ctags -R --languages=C++ --kinds-C++=f --fields=+ne -f - src |
  awk -F'\t' '{ l = e = 0
                for (i = 4; i <= NF; i++) { if ($i ~ /^line:/) l = substr($i, 6); if ($i ~ /^end:/) e = substr($i, 5) }
                if (e) print e - l + 1, $2 ":" l, $1 }' | sort -rn | head -12
echo "-- largest files"
wc -l src/*/*.cpp src/*/*.h | sort -rn | sed -n 2,13p
