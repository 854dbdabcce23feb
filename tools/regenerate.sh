#!/usr/bin/env bash
# Writes the four assets with the generators built in BIN_DIR into OUT_DIR.
# Usage: tools/regenerate.sh BIN_DIR OUT_DIR
set -euo pipefail
bin=$1
out=$2
mkdir -p "$out"
"$bin/make_scroll" "$out/scroll.txt"
"$bin/make_ball" "$out/ball.png"
"$bin/make_background" "$out/background.png"
"$bin/make_music" "$out/music.ogg"
