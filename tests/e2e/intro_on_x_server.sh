#!/usr/bin/env bash
# The intro as a user runs it: the built invitro on the real host under a real X server
# with a window manager, watched from outside with screenshots and driven with xdotool.
# Compares what the screen shows with frames of the capture tool at the intro times the
# program reports for the frames it showed, checks Escape, switching away and back, and the
# sound written by SDL's file audio driver.
# Usage: intro_on_x_server.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$2
. "$src/tests/e2e/lib/xserver.sh"
. "$src/tests/e2e/lib/sound.sh"

e2e_begin e2e

xserver_start 1024x768

# ---- Run 1: black lead-in, picture, balls, switching away and back, Escape, sound ----
start_intro run1 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/disk.raw"
wait_window "Zorvanta 5000 Invitro"
intro_window=$window

# The lead-in: the full screen is up and black, and no frame has been shown yet.
wait_for 120 "the intro's window did not cover the screen" window_covers_screen "$intro_window"
screenshot "$work/lead-in.png"
[ "$(frames_shown)" = 0 ] || e2e_fail "the lead-in was over before its screenshot was taken"
level=$(mean_level "$work/lead-in.png")
e2e_note "lead-in: mean level $level"
awk -v l="$level" 'BEGIN { exit !(l < 0.01) }' || e2e_fail "the screen is not black during the lead-in"

wait_intro_time 10000
grab picture
wait_intro_time 27000
grab balls

# Switch away: another program's window is raised and focused; the intro's full screen
# gets out of the way and the program stops showing frames.
xmessage -geometry 300x100+100+100 "away from the intro" >/dev/null 2>&1 &
other=$!
away_window=$(xdotool search --sync --onlyvisible --name '^xmessage$' | head -1)
xdotool windowactivate "$away_window" >/dev/null 2>&1 || true
wait_for 60 "the other window did not take the focus" active_window_is "$away_window"
wait_for 60 "the intro's window did not get out of the way" window_in_state "$intro_window" Iconic
shown=$(frames_shown)
screenshot "$work/away1.png"
sleep 0.5 # the span over which nothing may change
screenshot "$work/away2.png"
[ "$(frames_shown)" = "$shown" ] || e2e_fail "the intro showed frames while switched away"
d_still=$(rmse "$work/away1.png" "$work/away2.png")
level=$(mean_level "$work/away1.png")
e2e_note "while away: mean level $level (the intro's window is out of the way), changed by $d_still in 0.5 s"
awk -v d="$d_still" 'BEGIN { exit !(d < 0.005) }' || e2e_fail "the screen changed while switched away"
awk -v l="$level" 'BEGIN { exit !(l < 0.05) }' || e2e_fail "the intro's picture is still on screen while away"

# Back to the intro's window, as a task bar would bring it back: full screen again, and
# frames again after the one that restores the lost screen.
xdotool windowactivate "$intro_window" >/dev/null 2>&1 || true
wait_for 60 "the intro's window did not come back to the front" active_window_is "$intro_window"
kill "$other" 2>/dev/null || true
other=
wait_for 60 "the intro's window did not cover the screen again" window_covers_screen "$intro_window"
# The frame after the one that restores the screen, and one more shown on the mapped window.
wait_for 120 "the intro showed no frames after coming back" more_frames_than $(($(frames_shown) + 1))
grab back

expect_escape_ends "held in the ball phase" hold

verify_frames

# The sound: the real host's output is the mixer's, sample for sample the capture's.
from_first_sound "$work/disk.raw" 0 705600 >"$work/disk-start.raw"
from_first_sound "$work/capture.wav" 44 705600 >"$work/capture-start.raw"
size=$(stat -c %s "$work/disk-start.raw")
e2e_note "sound: $size bytes of the disk driver's output compared with the capture"
[ "$size" = 705600 ] || e2e_fail "the real host wrote less than 4 s of sound"
cmp -s "$work/disk-start.raw" "$work/capture-start.raw" || e2e_fail "the real host's first 4 s of sound differ from the music"

# ---- Run 2: a quick tap of Escape in the lead-in ----
start_intro run2 SDL_AUDIODRIVER=dummy
wait_window "Zorvanta 5000 Invitro"
wait_for 120 "the intro's window did not cover the screen" window_covers_screen "$window"
expect_escape_ends "tapped in the lead-in"
[ "$(frames_shown)" = 0 ] || e2e_fail "the lead-in was over before Escape was sent"
echo "PASS"
