#!/usr/bin/env bash
# Fails when a tracked file over 1 MiB is not on the list of large fixtures
# below: a build output, a core dump or a data set committed by mistake makes
# every clone pay for it, for ever. Exits 77 (skipped) outside a git checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
limit=$((1024 * 1024))
# Files allowed past the limit, one path per line (none so far).
allowed=$(cat <<'LIST'
LIST
)
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "skipped: not a git checkout"
  exit 77
fi
status=0
while IFS= read -r -d '' path; do
  [ -f "$path" ] || continue
  size=$(stat -c %s -- "$path")
  if [ "$size" -gt "$limit" ] && ! grep -qxF -- "$path" <<<"$allowed"; then
    echo "tracked file '$path' is $size bytes, over 1 MiB; keep data out of the repository or list it here"
    status=1
  fi
done < <(git ls-files -z)
[ "$status" -ne 0 ] || echo "no tracked file over 1 MiB"
exit "$status"
