#!/usr/bin/env bash
# With no display at all the intro still plays its music on the audio device, runs its
# 135 s and exits with code 0. The sound goes to SDL's file audio driver.
# Usage: intro_without_display.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/invitro-nodisplay-XXXXXX)
trap 'rm -rf "$work"' EXIT

start=$(date +%s%3N)
set +e
env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/disk.raw" \
  timeout 200 "$build/invitro" 2>"$work/stderr"
code=$?
set -e
took=$(($(date +%s%3N) - start))
echo "-- exit code $code after $took ms; standard error: $(head -c 300 "$work/stderr")"
[ "$code" = 0 ] || { echo "FAIL: exit code $code" >&2; exit 1; }
[ "$took" -ge 134000 ] || { echo "FAIL: ended after $took ms, before its 135 s" >&2; exit 1; }
# SDL's audio drivers announce themselves; of the program's own lines there is at most one.
own=$(grep -c '^invitro:' "$work/stderr" || true)
[ "$own" -le 1 ] || { echo "FAIL: $own lines on standard error" >&2; exit 1; }
bytes=$(stat -c %s "$work/disk.raw")
nonzero=$(head -c 17640000 "$work/disk.raw" | tr -d '\000' | wc -c)
echo "-- sound: $bytes bytes written, $nonzero nonzero bytes in the first 100 s"
[ "$bytes" -ge $((176400 * 130)) ] || { echo "FAIL: the music did not play for the whole run" >&2; exit 1; }
[ "$nonzero" -ge $((176400 * 50)) ] || { echo "FAIL: the sound is silent" >&2; exit 1; }
echo PASS
