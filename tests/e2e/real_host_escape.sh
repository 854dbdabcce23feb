#!/usr/bin/env bash
# The intro on the real host under a real X server with a window manager: a black full
# screen from start-up, and Escape sent from outside ends it within half a second of the
# program's own time, with exit code 0.
# Usage: real_host_escape.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$2
bash "$src/scripts/setup.sh" || exit 1
. "$src/tests/e2e/lib/xserver.sh"

e2e_begin escape

xserver_start 1024x768
# A patterned desktop, so that a black screen can only come from the intro's window.
convert -size 16x16 pattern:checkerboard "$work/desktop.png"
display -window root "$work/desktop.png" 2>/dev/null || true # sets the background, exits 1
screenshot "$work/desktop-shot.png"
[ "$(mean_level "$work/desktop-shot.png")" != 0 ] || e2e_fail "the desktop pattern did not show"

start_intro escape SDL_AUDIODRIVER=dummy
wait_window "Zorvanta 5000 Invitro"
wait_for 120 "the window did not cover the screen: $(window_place "$window")" window_covers_screen "$window"
e2e_note "window $(window_place "$window")"

screenshot "$work/start.png"
[ "$(frames_shown)" = 0 ] || e2e_fail "the lead-in was over before its screenshot was taken"
read -r colours maximum < <(convert "$work/start.png" -format '%k %[fx:maxima]\n' info:)
e2e_note "screen in the lead-in: $colours colour(s), brightest $maximum"
[ "$colours" = 1 ] && [ "$maximum" = 0 ] || e2e_fail "the screen is not all black"

expect_escape_ends "in the lead-in"
echo PASS
