#!/usr/bin/env bash
# The look of the picture on the real host: the frame enlarged by the largest whole number
# that fits (each pixel a block) and then smoothed to the 4:3 area, by each of the host's
# drawers: on the CPU into the window's surface, which the host takes here (the X server's
# GL is Mesa's software one), on full screens where that multiple is 2 and 4 and under an
# address-space limit; over OpenGL and by an SDL renderer, each asked for. The host's trace
# names the drawer taken. The background is still from 8.5 s to 25 s, so the screen above
# the text strip is compared with the capture tool's frame enlarged both ways by
# ImageMagick: it must be the sharp one, well apart from a plain smooth enlargement.
# Usage: real_host_sharp_picture.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$2
bash "$src/scripts/setup.sh" || exit 1
. "$src/tests/e2e/lib/xserver.sh"

e2e_begin sharp

"$build/tools/capture/invitro-capture" --screenshot 10000 --screenshot-dir "$work" --until 10100 \
  >/dev/null 2>&1 || e2e_fail "the capture tool did not make its frame"
frame="$work/frame-10000.png"

# screen size, multiple, the drawer, whether it is asked for (INVITRO_PICTURE) or the
# host's choice, and the command that runs the program ("" for none)
cases=(
  "1920x1080 2 surface chosen"
  "3840x2160 4 surface chosen"
  "1920x1080 2 opengl asked"
  "1920x1080 2 renderer asked"
  "1920x1080 2 surface chosen prlimit --as=$((600 * 1024 * 1024))"
)
for c in "${cases[@]}"; do
  read -r size scale drawer how wrapper <<<"$c"
  label="$size, $drawer${wrapper:+, address space limited}"
  asked=()
  [ "$how" = asked ] && asked=(INVITRO_PICTURE="$drawer")
  if [ -n "$wrapper" ] && asan_build; then
    e2e_note "$label: not run in a build with AddressSanitizer"
    continue
  fi
  xserver_start "$size"
  read -r sw sh <<<"${size/x/ }"
  ah=$sh aw=$((sh * 4 / 3))
  picture_rows=$((ah * 430 / 480)) # above the text strip
  # shellcheck disable=SC2086 # the wrapper is words
  start_intro sharp SDL_AUDIODRIVER=dummy "${asked[@]}" $wrapper
  wait_intro_time 10000
  taken=$(awk '$2 == "picture" { print $3 }' "$trace")
  [ "$taken" = "$drawer" ] || e2e_fail "$label: the picture was drawn by '$taken'"
  screenshot "$work/screen.png"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  xserver_stop
  crop="${aw}x${picture_rows}+0+0"
  convert "$work/screen.png" -crop "${aw}x${picture_rows}+$(((sw - aw) / 2))+0" +repage "$work/shown.png"
  convert "$frame" -filter point -resize "$((100 * scale))%" -filter triangle -resize "${aw}x${ah}!" \
    -crop "$crop" +repage "$work/sharp.png"
  convert "$frame" -filter triangle -resize "${aw}x${ah}!" -crop "$crop" +repage "$work/smooth.png"
  d_sharp=$(rmse "$work/shown.png" "$work/sharp.png" || true)
  d_smooth=$(rmse "$work/shown.png" "$work/smooth.png" || true)
  e2e_note "$label: RMSE $d_sharp from the frame enlarged $scale times and smoothed, $d_smooth from it smoothed alone"
  # Measured: 0.0010-0.0015 sharp against 0.023-0.036 smooth.
  awk -v a="$d_sharp" -v b="$d_smooth" 'BEGIN { exit !(a <= 0.006 && b >= 4 * a) }' ||
    e2e_fail "$label: the picture is not the frame enlarged $scale times and smoothed"
done
echo PASS
