#!/usr/bin/env bash
# Switching away from the intro on the real host and back before its first frame: the
# program hears of it only when it first pumps its events, away and back at once, and its
# sprites must come through whole: the frames after 8.5 s and after 25 s are the intro's.
# Usage: real_host_switch_in_lead_in.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$2
bash "$src/scripts/setup.sh" || exit 1
. "$src/tests/e2e/lib/xserver.sh"

e2e_begin lead-in-switch

xserver_start 1024x768
start_intro lead-in SDL_AUDIODRIVER=dummy
wait_window "Zorvanta 5000 Invitro"
wait_for 120 "the intro's window did not cover the screen" window_covers_screen "$window"

xclock -geometry 200x200+10+10 >/dev/null 2>&1 &
other=$!
clock_shown() { [ -n "$(xdotool search --onlyvisible --class xclock 2>/dev/null | head -1)" ]; }
wait_for 60 "no other program to switch to" clock_shown
clock=$(xdotool search --onlyvisible --class xclock | head -1)

# Away and back while the lead-in lasts.
xdotool windowfocus --sync "$clock"
wait_for 60 "the full screen was not minimised when the focus left" window_in_state "$window" Iconic
xdotool windowactivate "$window" 2>/dev/null || xdotool windowmap "$window" 2>/dev/null || true
xdotool windowfocus "$window" 2>/dev/null || true
wait_for 60 "the intro's window did not come back" window_in_state "$window" Normal
[ "$(frames_shown)" = 0 ] || e2e_fail "the lead-in was over before the switch was done"
e2e_note "away and back inside the lead-in"

wait_intro_time 10000
grab picture
wait_intro_time 27000
grab balls
# Escape before the frames are compared: on a busy machine the comparison can outlast the
# rest of the intro, which would then have ended by itself before the key came.
expect_escape_ends "after the lead-in switch"
verify_frames
echo PASS
