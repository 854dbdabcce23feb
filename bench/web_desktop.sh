#!/usr/bin/env bash
# The desktop program's CPU time over a stretch of the intro, on the real host under a
# private X server (bench/web.py's figures beside the page's).
#   bench/web_desktop.sh BUILD_DIR FROM_SECONDS SECONDS    prints the CPU seconds used
set -euo pipefail
build=$(cd "$1" && pwd)
from=$2
seconds=$3
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/e2e/lib/xserver.sh"
trap xserver_stop EXIT
xserver_start 1024x768
SDL_AUDIODRIVER=dummy "$build/invitro" >/dev/null 2>&1 &
pid=$!
# The intro's time goes from the program's start; the stretch starts in the ball phase.
sleep "$from"
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
a=$(ticks)
sleep "$seconds"
b=$(ticks)
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
awk -v a="$a" -v b="$b" -v hz="$(getconf CLK_TCK)" 'BEGIN { print (b - a) / hz }'
