#!/usr/bin/env bash
# Fails when a tracked C++ source differs from .clang-format (Debian's clang-format 14),
# naming each file that differs. "clang-format -i FILE" puts one right.
set -euo pipefail
cd "$(dirname "$0")/.."
# The list is taken first, so that git failing (no checkout, another owner's) fails the check
# rather than leave nothing to check.
list=$(git ls-files '*.cpp' '*.h')
mapfile -t files <<<"$list"
[ -n "$list" ] || { echo "format: git lists no C++ sources here" >&2; exit 1; }
bad=0
for f in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "format: $f differs from .clang-format (clang-format -i $f)"
    bad=1
  fi
done
exit "$bad"
