#!/usr/bin/env bash
# The intro as a user runs it: the built invitro on the real host under a real X server
# with a window manager, watched from outside with screenshots and driven with xdotool.
# Compares what the screen shows with frames of the capture tool at matching times, checks
# Escape, switching away and back, and the sound written by SDL's file audio driver.
# Usage: intro_on_x_server.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$2
. "$src/tests/e2e/lib/xserver.sh"
. "$src/tests/e2e/lib/sound.sh"

e2e_begin e2e

xserver_start 1024x768

# Screenshots are taken during the run and compared afterwards with frames of the capture
# tool over a window of intro times around them (the real start-up takes a moment, so the
# intro time of a screenshot is known only roughly): the picture above the text strip must
# match one of them, and the strip must hold the grey text.
shots=()
grab() {
  local name=$1
  screenshot "$work/$name-screen.png"
  shots+=("$name:$(($(now_ms) - t0))")
}

step=20
verify_frames() {
  local list="" item name at from to
  for item in "${shots[@]}"; do
    at=${item#*:}
    from=$(((at - 1600) / step * step)); to=$(((at + 200) / step * step))
    list="$list,$(seq "$from" "$step" "$to" | paste -sd, -)"
  done
  mkdir -p "$work/ref"
  "$build/tools/capture/invitro-capture" --wav "$work/capture.wav" --screenshot "${list#,}" \
    --screenshot-dir "$work/ref" --until 40000 2>/dev/null
  for f in "$work"/ref/frame-*.png; do picture_part "$f" "$f"; done
  for item in "${shots[@]}"; do
    name=${item%%:*}; at=${item#*:}
    from=$(((at - 1600) / step * step)); to=$(((at + 200) / step * step))
    check_frame "$name" "$from" "$to" 0.06
  done
}

check_frame() {
  local name=$1 from=$2 to=$3 limit=$4 d text refs=()
  for t in $(seq "$from" "$step" "$to"); do refs+=("$work/ref/frame-$t.png"); done
  screen_to_frame "$work/$name-screen.png" "$work/$name.png"
  picture_part "$work/$name.png" "$work/$name-picture.png"
  d=$(best_match "$work/$name-picture.png" "${refs[@]}")
  text=$(convert "$work/$name.png" -crop 640x40+0+440 +repage -fuzz 12% -fill white -opaque 'rgb(191,191,191)' \
    -fill black +opaque white -format '%[fx:mean]' info:)
  e2e_note "$name: screen $(identify -format '%wx%h' "$work/$name-screen.png"), closest capture frame of intro times $from..$to ms differs by RMSE $d (limit $limit), text covers $text of the bottom strip"
  awk -v t="$text" 'BEGIN { exit !(t > 0.02) }' || e2e_fail "$name: no scroll text in the bottom strip"
  awk -v d="$d" -v l="$limit" 'BEGIN { exit !(d <= l) }' || {
    cp "$work/$name-screen.png" "${E2E_KEEP:-/tmp}/invitro-e2e-$name.png" 2>/dev/null || true
    e2e_fail "$name: the screen does not show the intro's frame"
  }
}

wait_until() { # ms since the program started
  local left=$(($1 - ($(now_ms) - t0)))
  [ "$left" -gt 0 ] && sleep "$(awk -v l="$left" 'BEGIN { print l / 1000 }')"
  return 0
}


# ---- Run 1: black lead-in, picture, balls, switching away and back, Escape, sound ----
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/disk.raw" "$build/invitro" 2>"$work/stderr1" &
pid=$!
t0=$(now_ms)

wait_until 4000
screenshot "$work/lead-in.png"
level=$(mean_level "$work/lead-in.png")
e2e_note "lead-in at 4 s: mean level $level"
awk -v l="$level" 'BEGIN { exit !(l < 0.01) }' || e2e_fail "the screen is not black during the lead-in"

wait_until 10000
grab picture
wait_until 27000
grab balls

# Switch away: another program's window is raised and focused.
xmessage -geometry 300x100+100+100 "away from the intro" >/dev/null 2>&1 &
other=$!
away_window=$(xdotool search --sync --onlyvisible --name '^xmessage$' | head -1)
xdotool windowactivate "$away_window" >/dev/null 2>&1 || true
sleep 0.7
intro_window=$(xdotool search --name "Zorvanta 5000 Invitro" | head -1)
[ -n "$intro_window" ] || e2e_fail "the intro's window is not found by its title"
[ "$(xdotool getactivewindow)" != "$intro_window" ] || e2e_fail "the other window did not take the focus"
screenshot "$work/away1.png"
sleep 0.5
screenshot "$work/away2.png"
d_still=$(rmse "$work/away1.png" "$work/away2.png")
level=$(mean_level "$work/away1.png")
e2e_note "while away: mean level $level (the intro's window is out of the way), changed by $d_still in 0.5 s"
awk -v d="$d_still" 'BEGIN { exit !(d < 0.005) }' || e2e_fail "the intro kept drawing while switched away"
awk -v l="$level" 'BEGIN { exit !(l < 0.05) }' || e2e_fail "the intro's picture is still on screen while away"

# Back to the intro's window, as a task bar would bring it back.
xdotool windowactivate "$intro_window" >/dev/null 2>&1 || true
sleep 0.5
[ "$(xdotool getactivewindow)" = "$intro_window" ] || e2e_fail "the intro's window did not come back to the front"
kill "$other" 2>/dev/null || true
other=
sleep 1.5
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
SDL_AUDIODRIVER=dummy "$build/invitro" 2>"$work/stderr2" &
pid=$!
t0=$(now_ms)
wait_until 3000
expect_escape_ends "tapped in the lead-in"
echo "PASS"
