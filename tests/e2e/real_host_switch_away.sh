#!/usr/bin/env bash
# Switching away from the intro on the real host and back, while it presents frames: the
# full screen is minimised while the focus is elsewhere, comes back full screen, and the
# intro goes on until Escape ends it with exit code 0.
# Usage: real_host_switch_away.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$2
bash "$src/scripts/setup.sh" || exit 1
. "$src/tests/e2e/lib/xserver.sh"

e2e_begin switch

xserver_start 1024x768
start_intro switch SDL_AUDIODRIVER=dummy
wait_window "Zorvanta 5000 Invitro"

xclock -geometry 200x200+10+10 >/dev/null 2>&1 &
other=$!
clock_shown() { [ -n "$(xdotool search --onlyvisible --class xclock 2>/dev/null | head -1)" ]; }
wait_for 60 "no other program to switch to" clock_shown
clock=$(xdotool search --onlyvisible --class xclock | head -1)
xdotool windowactivate "$window" windowfocus "$window" 2>/dev/null || true

# Into the show, then the focus goes to the other program.
wait_intro_time 9500
xdotool windowfocus --sync "$clock"
wait_for 60 "the full screen was not minimised when the focus left" window_in_state "$window" Iconic
e2e_note "away: the intro's window is $(window_state "$window")"
sleep 0.5 # a span away, over which the program must go on
intro_alive

# Back to the intro.
xdotool windowactivate "$window" 2>/dev/null || xdotool windowmap "$window" 2>/dev/null || true
xdotool windowfocus "$window" 2>/dev/null || true
wait_for 60 "the intro's window did not come back" window_in_state "$window" Normal
wait_for 60 "the window came back as $(window_place "$window")" window_covers_screen "$window"
wait_for 120 "the intro showed no frames after coming back" more_frames_than $(($(frames_shown) + 1))
e2e_note "back: $(window_place "$window"), $(window_state "$window")"

expect_escape_ends "after coming back"
echo PASS
