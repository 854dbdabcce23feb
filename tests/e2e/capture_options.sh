#!/usr/bin/env bash
# The capture tool's options and failures: numbers are decimal, several processes make the
# video one process makes, a screenshot the run never reaches is reported with exit code 2,
# the temporary sound file goes to TMPDIR and is removed when a signal ends the tool, ffmpeg
# takes every name for a file and its failure fails the capture, and a write that fails
# leaves no partial file behind.
# Usage: capture_options.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tool="$build/tools/capture/invitro-capture"
work=$(mktemp -d /tmp/invitro-capture-options-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

# Runs the tool; sets code and message (its standard error).
run() {
  set +e
  message=$("$tool" "$@" 2>&1 >/dev/null)
  code=$?
  set -e
}

# ---- Numbers are decimal: anything else is refused with one clear line ----
for args in "--until 0x10" "--fps 0x3C" "--scale 0x2" "--until 1e3" "--until -5" "--until 12." \
  "--screenshot 0x2328" "--keys 0x2710:Escape" "--until inf" "--jobs 0x4" "--jobs 2.5" \
  "--keys 10000000000000:Escape" "--until 10000000000000"; do
  # shellcheck disable=SC2086
  run $args
  [ "$code" = 2 ] || fail "'$args' gave exit $code"
  [ "$(echo "$message" | wc -l)" = 1 ] || fail "'$args' printed more than one line"
  echo "$message" | grep -q decimal || fail "'$args': the message does not say decimal: $message"
  note "'$args': $message"
done
run --until 100.5 --trace "$work/decimal.csv"
[ "$code" = 0 ] || fail "--until 100.5 was refused: $message"

run --jobs 0
[ "$code" = 2 ] && echo "$message" | grep -q "from 1 to" || fail "--jobs 0: exit $code, $message"

# ---- Several processes make the video one process makes, byte for byte ----
# 40 s at 30 fps: the lead-in, the scroll text and the balls, each process making blocks
# of frames in turn.
# One process and five write through a pipe, in order; the default number write a file, each
# process its frames in place.
for jobs in 1 5 default; do
  if [ "$jobs" = default ]; then
    "$tool" --fps 30 --until 40000 "$work/video.y4m" 2>"$work/said-$jobs"
    sha256sum <"$work/video.y4m" >"$work/video-$jobs"
    rm "$work/video.y4m"
  else
    "$tool" --fps 30 --until 40000 --jobs "$jobs" - 2>"$work/said-$jobs" | sha256sum >"$work/video-$jobs"
  fi
  # The intro draws every frame from a clear: the processes make the whole video.
  ! grep -q "one process makes the video" "$work/said-$jobs" ||
    fail "$jobs jobs: the processes gave up: $(cat "$work/said-$jobs")"
done
for jobs in 5 default; do
  cmp -s "$work/video-1" "$work/video-$jobs" || fail "the video of $jobs jobs differs from one process's"
done
note "video of 40 s at 30 fps: the same bytes from 1 and 5 processes through a pipe and the default number into a file"

# ---- A screenshot the run never reaches: said, exit 2, the other outputs complete ----
run --until 9000 --screenshot 8600,20000 --screenshot-dir "$work" --trace "$work/shots.csv"
[ "$code" = 2 ] || fail "a screenshot beyond --until gave exit $code"
echo "$message" | grep -q 'no screenshot at 20000 ms' || fail "the missing screenshot is not named: $message"
[ -s "$work/frame-8600.png" ] || fail "the screenshot that was reached is missing"
[ ! -e "$work/frame-20000.png" ] || fail "a screenshot beyond the end was written"
[ -s "$work/shots.csv" ] || fail "the trace of a complete run was removed"
note "screenshot beyond the end: exit $code, $message"
# Times a millisecond apart that round to one whole number are two screenshots.
run --fps 1000 --until 8610 --screenshot 8600.5,8601.5 --screenshot-dir "$work"
[ "$code" = 0 ] && [ -s "$work/frame-8600.5.png" ] && [ -s "$work/frame-8601.5.png" ] ||
  fail "screenshots at 8600.5 and 8601.5 ms: exit $code, $message, $(ls "$work")"
run --keys 9000:Escape --screenshot 30000 --screenshot-dir "$work"
[ "$code" = 2 ] && echo "$message" | grep -q 'no screenshot at 30000 ms' ||
  fail "a screenshot after Escape: exit $code, $message"

# ---- The temporary sound file of a muxed video goes to TMPDIR ----
if ! command -v ffmpeg >/dev/null; then note "ffmpeg absent: TMPDIR not tried"; else
  TMPDIR="$work/no-such-dir" run --until 100 "$work/short.mp4"
  [ "$code" = 2 ] && echo "$message" | grep -q "$work/no-such-dir/invitro-capture-" ||
    fail "the temporary file did not go to TMPDIR: exit $code, $message"
  [ ! -e "$work/short.mp4" ] || fail "a muxed video that was never written was left behind"
  mkdir "$work/tmp"
  TMPDIR="$work/tmp" run --until 100 "$work/short.mp4"
  [ "$code" = 0 ] || fail "a capture with TMPDIR set failed: $message"
  [ -z "$(ls -A "$work/tmp")" ] || fail "the temporary file was not removed from TMPDIR"
  note "TMPDIR honoured and left empty"
  # A capture ended by a signal, once its sound file has begun, leaves no temporary file.
  mkdir "$work/tmp-signal"
  TMPDIR="$work/tmp-signal" "$tool" --until 60000 "$work/signal.mp4" 2>/dev/null &
  capture=$!
  for _ in $(seq 2400); do
    [ -n "$(find "$work/tmp-signal" -name 'invitro-capture-*' -size +0)" ] && break
    sleep 0.05
  done
  [ -n "$(find "$work/tmp-signal" -name 'invitro-capture-*' -size +0)" ] ||
    fail "the capture wrote no temporary sound file"
  kill -TERM "$capture"
  wait "$capture" || true
  [ -z "$(ls -A "$work/tmp-signal")" ] || fail "a capture ended by a signal left $(ls "$work/tmp-signal")"
  note "a capture ended by a signal left TMPDIR empty"
  # A name is a file's, whatever it looks like to ffmpeg ("pipe:1" is its standard output).
  (cd "$work" && "$tool" --until 100 pipe:1.webm >"$work/stdout" 2>/dev/null) ||
    fail "a video named pipe:1.webm failed"
  [ -s "$work/pipe:1.webm" ] && [ ! -s "$work/stdout" ] ||
    fail "the video named pipe:1.webm did not go to its file"
  # A muxed file that cannot be written fails the capture; what the first run wrote (the
  # sound and the trace) is complete and stays.
  ln -s /dev/full "$work/full.webm"
  run --until 1000 --wav "$work/kept.wav" --trace "$work/kept.csv" "$work/full.webm"
  [ "$code" = 2 ] || fail "a muxed video on a full disk gave exit $code: $message"
  [ -s "$work/kept.wav" ] && [ -s "$work/kept.csv" ] ||
    fail "the complete sound and trace were removed when the muxed video failed"
  note "names are files to ffmpeg; a full disk: exit $code, the sound and trace kept"
fi

# ---- A write that fails removes the file it was writing ----
# A file size limit makes writes beyond 64 KB fail (EFBIG; the signal is ignored).
limited() { (ulimit -f 64; trap '' XFSZ; run "$@"; echo "$code"; echo "$message") >"$work/limited"; }
for output in wav y4m png; do
  case $output in
    wav) limited --until 9000 --wav "$work/cut.wav"; file="$work/cut.wav" ;;
    y4m) limited --until 9000 "$work/cut.y4m"; file="$work/cut.y4m" ;;
    png)
      mkdir -p "$work/pngs"
      limited --until 9000 --screenshot 8800 --screenshot-dir "$work/pngs"
      file="$work/pngs/frame-8800.png" ;;
  esac
  code=$(head -1 "$work/limited")
  [ "$code" = 2 ] || fail "a $output write beyond the limit gave exit $code: $(tail -n +2 "$work/limited")"
  [ ! -e "$file" ] || fail "a $output file cut short was left behind ($(stat -c %s "$file") bytes)"
  note "$output cut short: removed; $(tail -n +2 "$work/limited")"
done
echo PASS
