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

window_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
wait_state() { # window wanted-state seconds
  for _ in $(seq $(($3 * 20))); do [ "$(window_state "$1")" = "$2" ] && return 0; sleep 0.05; done
  return 1
}

xserver_start 1024x768
SDL_AUDIODRIVER=dummy "$build/invitro" 2>"$work/stderr" &
pid=$!
t0=$(now_ms)
window=$(window_by_title "Zorvanta 5000 Invitro")
[ -n "$window" ] || e2e_fail "the intro's window did not appear"

xclock -geometry 200x200+10+10 >/dev/null 2>&1 &
other=$!
clock=""
for _ in $(seq 100); do
  clock=$(xdotool search --onlyvisible --class xclock 2>/dev/null | head -1) || true
  [ -n "$clock" ] && break
  sleep 0.05
done
[ -n "$clock" ] || e2e_fail "no other program to switch to"
xdotool windowactivate "$window" windowfocus "$window" 2>/dev/null || true

# Into the show, then the focus goes to the other program.
sleep "$(awk -v ms=$((9500 - ($(now_ms) - t0))) 'BEGIN { print (ms > 0 ? ms : 0) / 1000 }')"
xdotool windowfocus --sync "$clock"
wait_state "$window" Iconic 3 || e2e_fail "the full screen was not minimised when the focus left"
e2e_note "away: the intro's window is $(window_state "$window")"
sleep 0.5
kill -0 "$pid" 2>/dev/null || e2e_fail "the intro ended while away: $(cat "$work/stderr")"

# Back to the intro.
xdotool windowactivate "$window" 2>/dev/null || xdotool windowmap "$window" 2>/dev/null || true
xdotool windowfocus "$window" 2>/dev/null || true
wait_state "$window" Normal 3 || e2e_fail "the intro's window did not come back"
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
e2e_note "back: ${WIDTH}x${HEIGHT}, $(window_state "$window")"
[ "$WIDTH" = 1024 ] && [ "$HEIGHT" = 768 ] || e2e_fail "the window came back ${WIDTH}x${HEIGHT}"

expect_escape_ends "after coming back"
echo PASS
