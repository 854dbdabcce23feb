#!/usr/bin/env bash
# The intro on the real host under a real X server: a black full screen from start-up,
# and Escape sent from outside ends it within half a second with exit code 0.
# Arguments: the build directory and the source directory.
set -u
build=$1
source=$2
bash "$source/scripts/setup.sh" || { echo "setup failed"; exit 1; }

work=$(mktemp -d)
display=""
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for f in "$work"/*.log; do [ -f "$f" ] && { echo "--- $f"; tail -20 "$f"; }; done
  exit 1
}

# A free display number; Xvfb with -retro shows a patterned root, so a black screen
# can only come from the intro's window.
for n in $(seq 91 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || fail "no free X display number"
Xvfb "$display" -retro -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb did not start"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 0.5

SDL_AUDIODRIVER=dummy "$build/invitro" >"$work/invitro.log" 2>&1 &
intro=$!
pids+=($intro)

# The window appears, full screen, titled.
window=""
for _ in $(seq 100); do
  window=$(xdotool search --name "^Zorvanta 5000 Invitro$" 2>/dev/null | head -1)
  [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || fail "the intro's window did not appear"
sleep 1.0
kill -0 "$intro" 2>/dev/null || fail "the intro ended early"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" -eq 1024 ] && [ "$HEIGHT" -eq 768 ] || fail "window is ${WIDTH}x${HEIGHT}, not full screen"

# The whole screen is black.
import -window root "$work/screen.png" 2>"$work/import.log" || fail "no screenshot"
colours=$(convert "$work/screen.png" -format "%k" info:)
mean=$(convert "$work/screen.png" -format "%[fx:maxima]" info:)
[ "$colours" = "1" ] && [ "$mean" = "0" ] || fail "the screen is not all black ($colours colours, maximum $mean)"

# Escape, sent from outside, ends the intro within half a second with exit code 0.
xdotool windowactivate --sync "$window" 2>/dev/null || true
start=$(date +%s%N)
xdotool key Escape
status=""
while :; do
  if ! kill -0 "$intro" 2>/dev/null; then
    wait "$intro"
    status=$?
    break
  fi
  now=$(date +%s%N)
  [ $(((now - start) / 1000000)) -gt 2000 ] && break
  sleep 0.01
done
end=$(date +%s%N)
elapsed=$(((end - start) / 1000000))
[ -n "$status" ] || fail "the intro did not end after Escape"
[ "$status" -eq 0 ] || fail "exit code $status"
[ "$elapsed" -le 500 ] || fail "ended ${elapsed} ms after Escape, more than 500 ms"
echo "PASS: black full screen, ended ${elapsed} ms after Escape with exit code 0"
