#!/usr/bin/env bash
# The Windows program under Wine on a 640 × 480 X server with a window manager, in a fresh
# prefix: the picture and text at about 12 s and the balls at about 30 s match the capture
# tool's frames above the text strip and the strip holds grey text; a switch to another
# window and back restores the picture; Escape ends it with exit code 0; the sound it played
# is the decoded music. The intro's own time is read off the screen (the scroll text's left
# edge), so nothing waits on a guessed start-up time.
# Usage: intro_on_wine.sh BUILD_DIR SOURCE_DIR (the Windows build in BUILD_DIR/windows)
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
bash "$src/scripts/setup.sh" wine || exit 1
. "$src/tests/e2e/lib/xserver.sh"
. "$src/tests/e2e/lib/wine.sh"
exe="$build/windows/invitro.exe"
[ -f "$exe" ] || e2e_fail "$exe was not built"

wine_begin wine-intro
xserver_start 640x480
wine_start

# Fraction of the bottom strip's pixels that are the scroll text's grey.
grey_text() {
  convert "$1" -crop 640x40+0+440 +repage -fuzz 12% -fill white -opaque 'rgb(191,191,191)' \
    -fill black +opaque white -format '%[fx:mean]' info:
}
# The scroll text's left edge: the first column of the strip with grey text, or none.
text_left_edge() {
  convert "$1" -crop 640x40+0+440 +repage -fuzz 12% -fill white -opaque 'rgb(191,191,191)' \
    -fill black +opaque white -scale 640x1! -threshold 1% txt:- |
    awk -F'[,:]' 'NR > 1 && /#FFFFFF|white/ && x == "" { x = $1 } END { print x }'
}
# Screenshot into $work/NAME.png; sets shot_at to the wall time it was taken (the middle).
shoot() {
  local before after
  before=$(now_ms)
  screenshot "$work/$1.png"
  after=$(now_ms)
  shot_at=$(((before + after) / 2))
}
# Polls until the program's time (wall time minus $anchor) reaches $1 ms.
wait_for_intro_time() {
  while [ $(($(now_ms) - anchor)) -lt "$1" ]; do
    kill -0 "$pid" 2>/dev/null || e2e_fail "the intro ended early: $(tail -3 "$work/wine.log")"
    sleep 0.05
  done
}

started=$(now_ms)
wine "$exe" 2>"$work/wine.log" &
pid=$!

# ---- The picture appears once the black lead-in is over (intro time 8.5 s) ----
picture_seen=""
last_black=""
window=""
for _ in $(seq 1200); do # a guard of several minutes on a busy machine
  kill -0 "$pid" 2>/dev/null || e2e_fail "the intro ended before its picture: $(tail -3 "$work/wine.log")"
  [ -n "$window" ] || window=$(xdotool search --name '^Zorvanta 5000 Invitro$' 2>/dev/null | head -1) || true
  shoot poll
  level=$(mean_level "$work/poll.png")
  if awk -v l="$level" 'BEGIN { exit !(l > 0.05) }'; then
    picture_seen=$shot_at
    break
  fi
  [ -n "$window" ] && last_black=$level
  sleep 0.1
done
[ -n "$picture_seen" ] || e2e_fail "the intro's picture never appeared"
e2e_note "picture after $((picture_seen - started)) ms of Wine; the window was black before it (level ${last_black:-none})"
[ -n "$last_black" ] && awk -v l="$last_black" 'BEGIN { exit !(l < 0.01) }' ||
  e2e_fail "the screen was not black during the lead-in"

# The intro's time from the scroll text: its left edge is at 640 − (t − 8500) / 6.
anchor=$((picture_seen - 8500))
wait_for_intro_time 11600
shoot picture
edge=$(text_left_edge "$work/picture.png")
[ -n "$edge" ] || e2e_fail "no scroll text at about 12 s"
picture_time=$((8500 + (640 - edge) * 6))
anchor=$((shot_at - picture_time))
e2e_note "picture shot: text edge at x=$edge, intro time ${picture_time} ms"

wait_for_intro_time 30000
shoot balls
balls_time=$((shot_at - anchor))

# ---- Switch away to another window, then back to the intro ----
[ -n "$window" ] || e2e_fail "the intro's window is not found by its title"
xmessage -geometry 300x100+100+100 "away from the intro" >/dev/null 2>&1 &
other=$!
away=$(xdotool search --sync --onlyvisible --name '^xmessage$' | head -1)
xdotool windowactivate "$away" >/dev/null 2>&1 || true
for _ in $(seq 1200); do [ "$(xdotool getactivewindow 2>/dev/null)" = "$away" ] && break; sleep 0.05; done
[ "$(xdotool getactivewindow 2>/dev/null)" = "$away" ] || e2e_fail "the other window did not take the focus"
kill -0 "$pid" 2>/dev/null || e2e_fail "the intro ended when switched away: $(tail -3 "$work/wine.log")"
shoot away1
shoot away2
d_away=$(rmse "$work/away1.png" "$work/away2.png" || true)
e2e_note "away: the screen changed by RMSE $d_away between two shots"
awk -v d="$d_away" 'BEGIN { exit !(d < 0.005) }' || e2e_fail "the intro kept drawing while away"

xdotool windowmap "$window" >/dev/null 2>&1 || true
xdotool windowactivate "$window" >/dev/null 2>&1 || true
kill "$other" 2>/dev/null || true
other=
back_start=$(now_ms)
# Back once the screen shows the intro again: the picture part close to the ball shot's.
picture_part "$work/balls.png" "$work/balls-picture.png"
back_seen=""
previous=""
for i in $(seq 1200); do # a guard of minutes on a busy machine
  # The window manager may take a while to hand the window back: asked again now and then.
  if [ $((i % 20)) = 0 ]; then
    xdotool windowmap "$window" >/dev/null 2>&1 || true
    xdotool windowactivate "$window" >/dev/null 2>&1 || true
  fi
  shoot back
  picture_part "$work/back.png" "$work/back-picture.png"
  d=$(rmse "$work/back-picture.png" "$work/balls-picture.png" || true)
  # Close to the intro's picture, and moving on from the shot before: presenting again.
  if awk -v d="$d" 'BEGIN { exit !(d < 0.15) }'; then
    if [ -n "$previous" ] &&
      awk -v d="$(rmse "$work/back-picture.png" "$previous" || true)" 'BEGIN { exit !(d > 0) }'; then
      back_seen=$shot_at
      break
    fi
    cp "$work/back-picture.png" "$work/back-before.png"
    previous="$work/back-before.png"
  fi
  sleep 0.1
done
[ -n "$back_seen" ] || {
  cp "$work/back.png" "${E2E_KEEP:-/tmp}/invitro-wine-back.png" 2>/dev/null || true
  e2e_fail "the picture did not come back after switching back (last shot: RMSE $d from the ball shot)"
}
back_time=$((back_seen - anchor))
e2e_note "back: the picture returned $((back_seen - back_start)) ms after the switch"

# ---- Escape ends the program at once with exit code 0 ----
# The key is held until the program ends, as a user holds it: the keyboard is taken back by
# the intro's first read after its window returned, which under Wine may follow the picture.
pressed=$(now_ms)
xdotool keydown Escape
# The wait is bounded only as a guard against a program that never ends; how fast it ends is
# reported, not judged: on a busy machine the key and the exit wait for the processor.
while kill -0 "$pid" 2>/dev/null && [ $(($(now_ms) - pressed)) -lt 60000 ]; do sleep 0.005; done
ended=$(now_ms)
xdotool keyup Escape
kill -0 "$pid" 2>/dev/null && e2e_fail "the program did not end after Escape"
set +e
wait "$pid"
code=$?
set -e
pid=
took=$((ended - pressed))
e2e_note "Escape: ended after $took ms with exit code $code"
[ "$code" = 0 ] || e2e_fail "exit code $code"
e2e_note "Wine run: $(($(now_ms) - started)) ms"

# ---- The frames, compared with the capture tool's at the times read off the screen ----
step=20
window_of() { seq $(((($1 - $2) / step) * step)) "$step" $(((($1 + $3) / step) * step)); }
# 24,000 ms: the picture just before the balls join, to tell that the balls are there at all.
list=$( (echo 24000; window_of "$picture_time" 60 60; window_of "$balls_time" 1600 600; window_of "$back_time" 1500 800) | sort -un | paste -sd, -)
mkdir -p "$work/ref"
"$build/tools/capture/invitro-capture" --wav "$work/capture.wav" --screenshot "$list" \
  --screenshot-dir "$work/ref" --until $((back_time + 1000)) 2>/dev/null ||
  e2e_fail "the capture tool failed"
for f in "$work"/ref/frame-*.png; do picture_part "$f" "$f"; done

check_shot() { # name limit times…
  local name=$1 limit=$2 d text refs=()
  shift 2
  for t in "$@"; do [ -f "$work/ref/frame-$t.png" ] && refs+=("$work/ref/frame-$t.png"); done
  picture_part "$work/$name.png" "$work/$name-picture.png"
  d=$(best_match "$work/$name-picture.png" "${refs[@]}")
  text=$(grey_text "$work/$name.png")
  e2e_note "$name: closest capture frame differs by RMSE $d (limit $limit) over ${#refs[@]} frames, grey text covers $text of the strip"
  awk -v t="$text" 'BEGIN { exit !(t > 0.02) }' || e2e_fail "$name: no grey scroll text in the strip"
  awk -v d="$d" -v l="$limit" 'BEGIN { exit !(d <= l) }' || {
    cp "$work/$name.png" "${E2E_KEEP:-/tmp}/invitro-wine-$name.png" 2>/dev/null || true
    e2e_fail "$name: the screen does not show the intro's frame"
  }
}
# Where a ball stands after its bounces depends on how evenly the frames came (a step that
# overshoots a bound is cut there), so on a busy machine the balls drift a little from the
# capture's 60 even frames: the ball shots allow 0.09, which a wrecked or black picture (0.4
# and more) is far above. That the five balls are there at all is told apart by the picture
# without them (check_balls_shown, from xserver.sh), which differs from a picture with them
# by about 0.057.
check_shot picture 0.03 $(window_of "$picture_time" 60 60)
check_shot balls 0.09 $(window_of "$balls_time" 1600 600)
check_balls_shown balls
check_shot back 0.09 $(window_of "$back_time" 1500 800)
check_balls_shown back

# ---- The sound: the music as the capture decodes it, found in what the device wrote ----
[ -s "$work/sound.wav" ] || e2e_fail "the sound device wrote nothing"
field() { od -An -t"$1" -j"$2" -N"$3" "$work/sound.wav" | tr -d ' '; }
channels=$(field u2 22 2) rate=$(field u4 24 4) bits=$(field u2 34 2)
case $bits in 16) format=s16le ;; 32) format=s32le ;; *) e2e_fail "the sound file has $bits-bit samples" ;; esac
e2e_note "sound file: $(stat -c %s "$work/sound.wav") bytes, $channels channels at $rate Hz, $bits-bit"
tail -c +45 "$work/sound.wav" | ffmpeg -loglevel error -f "$format" -ar "$rate" -ac "$channels" -i - \
  -f s16le -ar 44100 -ac 2 "$work/wine-sound.raw" || e2e_fail "the sound file could not be read"
tail -c +45 "$work/capture.wav" >"$work/capture-sound.raw"
match=$("$build/tests/invitro-sound-match" "$work/capture-sound.raw" "$work/wine-sound.raw" 20) ||
  e2e_fail "the sound could not be compared: $match"
e2e_note "sound: $match"
correlation=$(sed -E 's/.*correlation=([-0-9.]+).*/\1/' <<<"$match")
# Wine resamples the music to the device's 48 kHz and its mixer is not bit-exact: the same
# music correlates at about 0.8 there, other sound, silence or a wrong rate near 0.
awk -v c="$correlation" 'BEGIN { exit !(c >= 0.6) }' || e2e_fail "the sound played is not the music"
echo PASS
