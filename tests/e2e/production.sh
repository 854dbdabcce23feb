#!/usr/bin/env bash
# A production of one's own, made with invitro_add_production (tests/production: a 320 × 240
# screen red, then green, then blue, a second each, with an embedded ball drawn keyed and a
# white line of text, and a tone of one second): its capture tool writes its frames and sound at its own size and time,
# takes keys and refuses what the production lacks; its program plays on the real host
# under an X server and ends by itself with exit code 0.
# Usage: production.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$2
bash "$src/scripts/setup.sh" || exit 1
. "$src/tests/e2e/lib/xserver.sh"
program="$build/tests/production/colour_steps"
tool="$program-capture"

e2e_begin production

# ---- The capture: 320 × 240 at 30 fps, three seconds, the colours at their times ----
"$tool" --fps 30 --wav "$work/steps.wav" "$work/steps.y4m" 2>"$work/capture.stderr" ||
  e2e_fail "the capture failed: $(cat "$work/capture.stderr")"
header=$(head -1 "$work/steps.y4m")
[ "$header" = "YUV4MPEG2 W320 H240 F30:1 Ip A1:1 C420jpeg" ] || e2e_fail "stream header: $header"
frame_bytes=$((6 + 320 * 240 * 3 / 2))
size=$(stat -c %s "$work/steps.y4m")
frames=$(((size - ${#header} - 1) / frame_bytes))
e2e_note "$frames frames of $frame_bytes bytes"
[ $((size - ${#header} - 1)) = $((frames * frame_bytes)) ] || e2e_fail "the stream is not whole frames"
# Three seconds of blanks and the one at which the end is seen.
[ "$frames" -ge 90 ] && [ "$frames" -le 92 ] || e2e_fail "$frames frames for three seconds"

luma() { # frame x y
  od -An -tu1 -j $((${#header} + 1 + $1 * frame_bytes + 6 + $3 * 320 + $2)) -N1 "$work/steps.y4m" | tr -d ' '
}
# BT.601 studio-range luma of pure red, green and blue: 82, 145, 41.
for case in "15 82 red" "45 145 green" "75 41 blue"; do
  read -r frame want colour <<<"$case"
  got=$(luma "$frame" 40 40)
  e2e_note "frame $frame ($colour): luma $got"
  [ $((got - want)) -ge -2 ] && [ $((got - want)) -le 2 ] || e2e_fail "frame $frame is not $colour (luma $got)"
done
# The ball, 64 × 64 at (128, 60): its blue centre, and around it the keyed corners show
# the green.
ball=$(luma 45 160 92)
corner=$(luma 45 129 61)
e2e_note "ball: luma $ball at its centre, $corner at its corner"
[ $((ball - 95)) -ge -3 ] && [ $((ball - 95)) -le 3 ] || e2e_fail "no ball at its centre (luma $ball)"
[ "$corner" = 144 ] || [ "$corner" = 145 ] || e2e_fail "the ball's corner is not keyed (luma $corner)"
# The text: white pixels on the line it is drawn at, none above it.
text_row_max() { # frame row
  od -An -v -tu1 -j $((${#header} + 1 + $1 * frame_bytes + 6 + $2 * 320)) -N320 "$work/steps.y4m" |
    tr -s ' ' '\n' | sort -n | tail -1
}
bright=0
for row in $(seq 200 222); do
  m=$(text_row_max 15 "$row")
  [ "$m" -le "$bright" ] || bright=$m
done
[ "$bright" -ge 200 ] || e2e_fail "no white text on rows 200-222 (brightest $bright)"
[ "$(text_row_max 15 40)" -le 90 ] || e2e_fail "light pixels above the ball and the text"

# The tone: loud in its second, silent after it (44-byte WAVE header, 4 bytes a frame).
loudest() { # from_ms to_ms
  local from=$((44 + $1 * 441 / 10 * 4)) bytes=$((($2 - $1) * 441 / 10 * 4))
  od -An -v -td2 -j "$from" -N "$bytes" "$work/steps.wav" |
    awk '{ for (i = 1; i <= NF; i++) { v = $i < 0 ? -$i : $i; if (v > m) m = v } } END { print m + 0 }'
}
tone=$(loudest 200 800)
after=$(loudest 1200 2800)
e2e_note "sound: loudest sample $tone in 0.2-0.8 s, $after in 1.2-2.8 s"
[ "$tone" -ge 1000 ] || e2e_fail "the tone is missing (loudest $tone)"
[ "$after" = 0 ] || e2e_fail "sound after the tone's second (loudest $after)"

# ---- Keys at the production's time; what it lacks is refused ----
"$tool" --fps 30 --keys 1000:Escape "$work/escape.y4m" 2>/dev/null || e2e_fail "the capture with Escape failed"
escaped=$((($(stat -c %s "$work/escape.y4m") - ${#header} - 1) / frame_bytes))
e2e_note "Escape at 1 s: $escaped frames"
[ "$escaped" -ge 30 ] && [ "$escaped" -le 33 ] || e2e_fail "Escape at 1 s left $escaped frames"
set +e
message=$("$tool" --trace "$work/trace.csv" 2>&1)
code=$?
set -e
[ "$code" = 2 ] && [ "$message" = "colour_steps-capture: this production has no trace (see --help)" ] ||
  e2e_fail "--trace gave exit $code: $message"
[ ! -e "$work/trace.csv" ] || e2e_fail "the refused trace left a file"

# ---- The program on the real host: its window, its colours, its own end with exit 0 ----
xserver_start 1024x768
trace="$work/steps.trace"
INVITRO_HOST_TRACE="$trace" SDL_AUDIODRIVER=dummy "$program" 2>"$work/steps.stderr" &
pid=$!
wait_window "Colour steps"
wait_for 120 "no frame was shown" more_frames_than 0
screenshot "$work/screen.png"
kill -0 "$pid" 2>/dev/null || e2e_fail "the program ended before its screen was taken"
# (40, 40) of the 320 × 240 screen, which fills the 1024 × 768 one 3.2 times.
colour=$(convert "$work/screen.png" -format '%[pixel:p{128,128}]' info:)
e2e_note "the screen at (128, 128): $colour"
case $colour in
  "srgb(255,0,0)" | "srgb(0,255,0)" | "srgb(0,0,255)" | red | lime | blue) ;;
  *) e2e_fail "the screen shows $colour, none of the production's colours" ;;
esac
wait_for 120 "the program did not end by itself" program_ended "$pid"
set +e
wait "$pid"
code=$?
set -e
pid=
e2e_note "ended by itself after $(frames_shown) frames, exit code $code"
[ "$code" = 0 ] || e2e_fail "exit code $code: $(tail -c 300 "$work/steps.stderr")"
echo PASS
