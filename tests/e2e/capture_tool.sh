#!/usr/bin/env bash
# The capture tool end to end: its trace follows the intro's timeline and motion rules, its
# frames show the scroll text where the trace says, its sound is the decoded music, and two
# runs give the same bytes. Usage: capture_tool.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$2
tool="$build/tools/capture/invitro-capture"
work=$(mktemp -d /tmp/invitro-capture-e2e-XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$src/tests/e2e/lib/sound.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

# ---- Two runs of the first 30 s with every output: the same bytes ----
for run in 1 2; do
  mkdir -p "$work/shots$run"
  # The video goes through a pipe (as a script would take it) into its hash, its head and
  # its length, read from named pipes by jobs that are waited for.
  mkfifo "$work/to-head" "$work/to-count"
  head -c 9 <"$work/to-head" >"$work/head$run" &
  header=$!
  wc -c <"$work/to-count" >"$work/size$run" &
  counter=$!
  "$tool" --until 30000 --wav "$work/run$run.wav" --trace "$work/run$run.csv" \
    --screenshot 8510,12000,26000 --screenshot-dir "$work/shots$run" - 2>/dev/null |
    tee -p "$work/to-head" "$work/to-count" | sha256sum >"$work/video$run"
  wait "$header" "$counter"
  rm -f "$work/to-head" "$work/to-count"
done
for f in run%.wav run%.csv video% shots%/frame-8510.png shots%/frame-12000.png shots%/frame-26000.png; do
  cmp -s "$work/${f//%/1}" "$work/${f//%/2}" || fail "two runs differ in ${f//%/}"
done
size=$(cat "$work/size1")
note "two runs: identical WAV ($(stat -c %s "$work/run1.wav") bytes), trace, video ($size bytes) and screenshots"
grep -q YUV4MPEG2 "$work/head1" || fail "the video is not yuv4mpeg2"
frames=$(((size - 43) / (640 * 480 * 3 / 2 + 6)))
note "video frames in 30 s at 60 fps: $frames"
[ "$frames" -ge 1795 ] && [ "$frames" -le 1805 ] || fail "expected about 1,800 frames, got $frames"

# ---- The trace ----
trace="$work/run1.csv"
awk -F, 'NR == 1 { next }
  NR == 2 {
    if ($1 <= 8500 || $1 > 8520) { print "first drawn frame at " $1 " ms"; bad = 1 }
    if ($2 != 640) { print "first frame text at x = " $2 ", not 640"; bad = 1 }
  }
  {
    if ($2 != 640 - int(($1 - 8500) / 6)) { print "line " NR ": x = " $2 " at " $1 " ms"; bad = 1 }
    if ($1 <= 25000 && $3 != "") { print "balls before 25,001 ms at line " NR; bad = 1 }
    if ($1 > 25000 && $3 == "") { print "no balls at " $1 " ms"; bad = 1 }
  }
  END { exit bad }' "$trace" || fail "the trace does not follow the timeline"

# The first ball frame: the balls at their start positions (seed 57263).
first_ball=$(awk -F, 'NR > 1 && $3 != "" { print; exit }' "$trace")
note "first ball frame: $first_ball"
echo "$first_ball" | awk -F, 'BEGIN { split("516 11 517 215 147 270 227 344 212 274", s, " ") }
  { for (i = 1; i <= 10; i++) { d = $(i + 2) - s[i]; if (d < -4 || d > 4) bad = 1 } }
  END { exit bad }' || fail "the first ball frame is not at the start positions"

# Motion: inside the bounds, steps no longer than the fastest velocity allows, and a
# direction changes only at a bound.
awk -F, 'NR == 1 || $3 == "" { next }
  {
    for (b = 0; b < 5; b++) {
      x = $(3 + 2 * b); y = $(4 + 2 * b)
      if (x < 0 || x > 550 || y < 0 || y > 390) { print "ball " b " outside at " $1; bad = 1 }
      if (have) {
        dt = $1 - t; limit = 2 * dt / 10 + 1
        for (axis = 0; axis < 2; axis++) {
          v = axis ? y : x; p = axis ? py[b] : px[b]; hi = axis ? 390 : 550
          d = v - p
          if (d > limit || -d > limit) { print "ball " b " jumps " d " in " dt " ms at " $1; bad = 1 }
          k = b * 2 + axis
          if (d != 0 && dir[k] != 0 && (d > 0) != (dir[k] > 0) && p > limit && p < hi - limit) {
            print "ball " b " turns away from any bound at " $1; bad = 1
          }
          if (d != 0) dir[k] = d
        }
      }
      px[b] = x; py[b] = y
    }
    t = $1; have = 1
  }
  END { exit bad }' "$trace" || fail "the balls do not follow the motion rules"
note "trace: $(($(wc -l <"$trace") - 1)) frames follow x = 640 - (elapsed - 8500) div 6 and the ball rules"

# ---- The picture: the text where the trace says ----
# At 8,510 ms the text is still off screen, so that frame is the background alone; at
# 12,000 ms the difference in the bottom strip starts at the text's left edge.
x12=$((640 - (12000 - 8500) / 6))
box=$(convert "$work/shots1/frame-8510.png" "$work/shots1/frame-12000.png" -crop 640x40+0+440 +repage \
  -compose difference -composite -threshold 10% -format '%@' info:)
left=$(echo "$box" | sed -E 's/^[0-9]+x[0-9]+\+([0-9]+)\+.*/\1/')
note "text at 12,000 ms: expected left edge $x12, changed pixels start at column $left ($box)"
[ "$left" -ge "$x12" ] && [ "$left" -le $((x12 + 6)) ] || fail "the scroll text is not where the trace puts it"

# ---- The sound: the decoded music from its start ----
oggdec -Q -R -o "$work/music.raw" "$src/assets/music.ogg"
from_first_sound "$work/run1.wav" 44 882000 >"$work/capture-start.raw"
from_first_sound "$work/music.raw" 0 882000 >"$work/music-start.raw"
cmp -s "$work/capture-start.raw" "$work/music-start.raw" || fail "the first 5 s of the WAV are not the decoded music"
note "sound: the first 5 s of the WAV equal the decoded music sample for sample"

# ---- Errors: one clear line and a non-zero code ----
for args in "--fps 0" "--scale x" "--keys 100:NoSuchKey" "--bogus" "--wav /nonexistent/dir/a.wav"; do
  set +e
  # shellcheck disable=SC2086
  message=$("$tool" $args 2>&1 >/dev/null)
  code=$?
  set -e
  [ "$code" != 0 ] || fail "'$args' was accepted"
  [ "$(echo "$message" | wc -l)" = 1 ] || fail "'$args' printed more than one line"
  note "'$args': exit $code, $message"
done
if ! command -v ffmpeg >/dev/null; then note "ffmpeg absent: MP4 not tried"; else
  "$tool" --until 9500 "$work/short.mp4" 2>/dev/null
  ffprobe -v error -show_entries stream=codec_name,pix_fmt -of csv=p=0 "$work/short.mp4" >"$work/probe"
  note "MP4 streams: $(tr '\n' ' ' <"$work/probe")"
  grep -q 'h264,yuv420p' "$work/probe" && grep -q '^aac' "$work/probe" || fail "the MP4 is not H.264 yuv420p with AAC"
fi
# Escape ends the capture early.
"$tool" --keys 10000:Escape --trace "$work/escape.csv" 2>/dev/null
last=$(tail -1 "$work/escape.csv" | cut -d, -f1)
note "Escape at 10,000 ms: last frame at $last ms"
[ "$last" -ge 10000 ] && [ "$last" -le 10200 ] || fail "Escape did not end the capture"
echo PASS
