#!/usr/bin/env bash
# Figures of the capture tool: the whole 135 s intro at 60 fps to raw video (through a pipe)
# plus WAV, against real time. Usage: bench/capture.sh [build-dir]
set -euo pipefail
build=${1:-build}
tool="$build/tools/capture/invitro-capture"
wav=$(mktemp /tmp/invitro-bench-XXXXXX.wav)
start=$(date +%s.%N)
"$tool" --wav "$wav" - 2>/dev/null | cat >/dev/null
end=$(date +%s.%N)
bytes=$(stat -c %s "$wav")
rm -f "$wav"
awk -v s="$start" -v e="$end" -v b="$bytes" 'BEGIN {
  t = e - s; printf "capture of 135 s at 60 fps, yuv4mpeg2 through a pipe + WAV (%d bytes): %.2f s, %.1f times real time\n", b, t, 135 / t }'
