#!/usr/bin/env bash
# The intro on the real host under a real X server with a window manager: a black full
# screen from start-up, and Escape sent from outside ends it within half a second with
# exit code 0.
# Usage: real_host_escape.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$2
bash "$src/scripts/setup.sh" || e2e_fail "set-up failed"
. "$src/tests/e2e/lib/xserver.sh"

e2e_begin escape

xserver_start 1024x768
# A patterned desktop, so that a black screen can only come from the intro's window.
convert -size 16x16 pattern:checkerboard "$work/desktop.png"
display -window root "$work/desktop.png" 2>/dev/null || true # sets the background, exits 1
screenshot "$work/desktop-shot.png"
[ "$(mean_level "$work/desktop-shot.png")" != 0 ] || e2e_fail "the desktop pattern did not show"

SDL_AUDIODRIVER=dummy "$build/invitro" 2>"$work/stderr" &
pid=$!

window=$(window_by_title "Zorvanta 5000 Invitro")
[ -n "$window" ] || e2e_fail "the intro's window did not appear"
sleep 1
kill -0 "$pid" 2>/dev/null || e2e_fail "the intro ended early: $(cat "$work/stderr")"
eval "$(xdotool getwindowgeometry --shell "$window")"
e2e_note "window ${WIDTH}x${HEIGHT}"
[ "$WIDTH" = 1024 ] && [ "$HEIGHT" = 768 ] || e2e_fail "the window is ${WIDTH}x${HEIGHT}, not the full screen"

screenshot "$work/start.png"
read -r colours maximum < <(convert "$work/start.png" -format '%k %[fx:maxima]\n' info:)
e2e_note "screen at 1 s: $colours colour(s), brightest $maximum"
[ "$colours" = 1 ] && [ "$maximum" = 0 ] || e2e_fail "the screen is not all black"

expect_escape_ends "at 1 s"
echo PASS
