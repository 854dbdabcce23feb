#!/usr/bin/env bash
# With no display at all the intro still plays its music on the audio device, runs its
# 135 s and exits with code 0. The sound goes to SDL's file audio driver; the real host's
# trace tells how much the device took and when, on the program's own clock.
# Usage: intro_without_display.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/invitro-nodisplay-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

start=$(date +%s%3N)
set +e
env -u DISPLAY -u WAYLAND_DISPLAY SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/disk.raw" \
  INVITRO_HOST_TRACE="$work/trace" timeout 900 "$build/invitro" 2>"$work/stderr"
code=$?
set -e
took=$(($(date +%s%3N) - start))
echo "-- exit code $code after $took ms; standard error: $(head -c 300 "$work/stderr")"
[ "$code" = 0 ] || fail "exit code $code"
[ "$took" -ge 134000 ] || fail "ended after $took ms, before its 135 s"
# SDL's audio drivers announce themselves; of the program's own lines there is at most one.
own=$(grep -c '^invitro:' "$work/stderr" || true)
[ "$own" -le 1 ] || fail "$own lines on standard error"
bytes=$(stat -c %s "$work/disk.raw")
read -r taken span tail < <(awk '$2 == "audio" { if (!first) first = $1; last = $1; taken = $3 }
  $2 == "stop" { stop = $1 } END { print taken + 0, last - first, stop - last }' "$work/trace")
nonzero=$(head -c 17640000 "$work/disk.raw" | tr -d '\000' | wc -c)
echo "-- sound: the device took $taken bytes over $span ms of the program's clock, the last $tail ms before the end; $bytes bytes written, $nonzero nonzero bytes in the first 100 s"
# SDL may write one more device buffer as it closes the device.
[ "$bytes" -ge "$taken" ] && [ "$bytes" -le $((taken + 65536)) ] ||
  fail "the file holds $bytes bytes, the device took $taken"
[ "$span" -ge 134000 ] && [ "$tail" -le 2000 ] || fail "the music did not play for the whole run"
[ "$nonzero" -ge $((176400 * 50)) ] || fail "the sound is silent"
echo PASS
