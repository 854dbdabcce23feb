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

work=$(mktemp -d /tmp/invitro-e2e-XXXXXX)
cleanup() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true
  [ -n "${other:-}" ] && kill "$other" 2>/dev/null || true
  xserver_stop
  rm -rf "$work"
}
trap cleanup EXIT

# Reference frames of the capture tool around each checkpoint (the real start-up takes
# a moment, so the intro time of a screenshot is only known roughly).
times() { seq "$1" 50 "$2" | paste -sd, -; }
mkdir -p "$work/ref"
"$build/tools/capture/invitro-capture" --wav "$work/capture.wav" \
  --screenshot "$(times 9000 11500),$(times 26000 28500),$(times 31000 34500)" \
  --screenshot-dir "$work/ref" --until 36000 2>/dev/null
refs() { for t in $(seq "$1" 50 "$2"); do echo "$work/ref/frame-$t.png"; done; }

xserver_start 1024x768

# Checks a screenshot against the reference frames of a time window.
check_frame() {
  local name=$1 from=$2 to=$3 limit=$4 d
  screenshot "$work/$name-screen.png"
  screen_to_frame "$work/$name-screen.png" "$work/$name.png"
  # shellcheck disable=SC2046
  d=$(best_match "$work/$name.png" $(refs "$from" "$to"))
  e2e_note "$name: screen $(identify -format '%wx%h' "$work/$name-screen.png"), closest capture frame differs by RMSE $d (limit $limit)"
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

# Waits for the program to end; sets took (ms after the key) and code.
wait_exit_after() {
  local pressed=$1 ended
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
  ended=$(now_ms)
  if kill -0 "$pid" 2>/dev/null; then e2e_fail "the program did not end after Escape"; fi
  set +e
  wait "$pid"
  code=$?
  set -e
  pid=
  took=$((ended - pressed))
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
check_frame picture 9000 11500 0.06
wait_until 27000
check_frame balls 26000 28500 0.06

# Switch away: another program's window is raised and focused.
xclock -geometry 300x300+100+100 >/dev/null 2>&1 &
other=$!
sleep 0.5
xdotool search --sync --onlyvisible --class xclock windowactivate --sync >/dev/null 2>&1 || true
sleep 0.7
screenshot "$work/away1.png"
sleep 0.5
screenshot "$work/away2.png"
screen_to_frame "$work/away1.png" "$work/away1-frame.png"
# shellcheck disable=SC2046
d_away=$(best_match "$work/away1-frame.png" $(refs 28000 28500))
d_still=$(rmse "$work/away1.png" "$work/away2.png")
e2e_note "while away: screen differs from intro frames by $d_away, changed by $d_still in 0.5 s"
awk -v d="$d_still" 'BEGIN { exit !(d < 0.02) }' || e2e_fail "the intro kept drawing while switched away"

# Back to the intro's window.
kill "$other" 2>/dev/null || true
other=
intro_window=$(xdotool search --name "Zorvanta 5000 Invitro" | head -1)
[ -n "$intro_window" ] || e2e_fail "the intro's window is not found by its title"
xdotool windowactivate "$intro_window" >/dev/null 2>&1 || xdotool windowmap "$intro_window" windowactivate "$intro_window" >/dev/null 2>&1 || true
wait_until 32500
check_frame back 31000 34500 0.06

xdotool keydown Escape
pressed=$(now_ms)
sleep 0.15
xdotool keyup Escape
wait_exit_after "$pressed"
e2e_note "Escape in the ball phase: ended after $took ms with exit code $code"
[ "$code" = 0 ] || e2e_fail "exit code $code"
[ "$took" -le 500 ] || e2e_fail "Escape took $took ms"

# The sound: the real host's output is the mixer's, sample for sample the capture's.
strip_silence() { # skips leading zero bytes (whole frames of 4 bytes)
  local n
  n=$(od -An -v -tx1 -w4 "$1" | awk '$0 != " 00 00 00 00" { print NR - 1; exit }')
  tail -c +$((n * 4 + 1)) "$1"
}
strip_silence "$work/disk.raw" | head -c 705600 >"$work/disk-start.raw"
tail -c +45 "$work/capture.wav" >"$work/capture.raw"
strip_silence "$work/capture.raw" | head -c 705600 >"$work/capture-start.raw"
size=$(stat -c %s "$work/disk-start.raw")
e2e_note "sound: $size bytes of the disk driver's output compared with the capture"
[ "$size" = 705600 ] || e2e_fail "the real host wrote less than 4 s of sound"
cmp -s "$work/disk-start.raw" "$work/capture-start.raw" || e2e_fail "the real host's first 4 s of sound differ from the music"

# ---- Run 2: a quick tap of Escape in the lead-in ----
SDL_AUDIODRIVER=dummy "$build/invitro" 2>"$work/stderr2" &
pid=$!
t0=$(now_ms)
wait_until 3000
xdotool key Escape
pressed=$(now_ms)
wait_exit_after "$pressed"
e2e_note "Escape tapped in the lead-in: ended after $took ms with exit code $code"
[ "$code" = 0 ] || e2e_fail "exit code $code"
[ "$took" -le 500 ] || e2e_fail "Escape took $took ms"
echo "PASS"
