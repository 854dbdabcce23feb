#!/usr/bin/env bash
# Runs the generators twice into fresh folders and checks that both runs give the same bytes
# and that they equal the committed files in assets/.
# Usage: tools/check_reproducible.sh BIN_DIR [SOURCE_DIR]
set -euo pipefail
bin=$1
src=${2:-$(cd "$(dirname "$0")/.." && pwd)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for run in 1 2; do
  bash "$src/tools/regenerate.sh" "$bin" "$work/run$run" 2>"$work/run$run.log"
done
status=0
for f in scroll.txt ball.png background.png music.ogg; do
  a=$(sha256sum <"$work/run1/$f" | cut -c1-16)
  b=$(sha256sum <"$work/run2/$f" | cut -c1-16)
  c=$(sha256sum <"$src/assets/$f" | cut -c1-16)
  verdict=same
  if [ "$a" != "$b" ]; then verdict="DIFFERS between runs"; status=1; fi
  if [ "$a" != "$c" ]; then verdict="$verdict, DIFFERS from assets/$f"; status=1; fi
  printf '%-15s %s %s %s  %s\n' "$f" "$a" "$b" "$c" "$verdict"
done
exit $status
