#!/usr/bin/env bash
# Figures of the capture tool on the whole 135 s intro at 60 fps: to /dev/null (each process
# writes its frames in place) with the default number of processes and with one, yuv4mpeg2
# through a pipe (the frames in order through shared rings) without and with WAV, and MP4
# (where ffmpeg is installed); wall time against real time. Usage: bench/capture.sh [build-dir]
set -euo pipefail
build=${1:-build}
tool="$build/tools/capture/invitro-capture"
work=$(mktemp -d /tmp/invitro-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Runs the command given; prints its wall time with the label on the script's own output.
exec 3>&1
timed() {
  local label=$1 start end
  shift
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v l="$label" 'BEGIN {
    t = e - s; printf "capture of 135 s at 60 fps, %s: %.2f s, %.1f times real time\n", l, t, 135 / t }' >&3
}
timed "yuv4mpeg2 to /dev/null, $(nproc) cores" "$tool" - 2>/dev/null >/dev/null
timed "yuv4mpeg2 to /dev/null, one process" "$tool" --jobs 1 - 2>/dev/null >/dev/null
# shellcheck disable=SC2016 # the inner shell expands them
timed "yuv4mpeg2 through a pipe" bash -c '"$1" - 2>/dev/null | cat >/dev/null' _ "$tool"
# shellcheck disable=SC2016
timed "yuv4mpeg2 through a pipe + WAV" \
  bash -c '"$1" --wav "$2" - 2>/dev/null | cat >/dev/null' _ "$tool" "$work/intro.wav"
if command -v ffmpeg >/dev/null; then
  timed "H.264 + AAC MP4 (ffmpeg)" "$tool" "$work/intro.mp4" 2>/dev/null
fi
