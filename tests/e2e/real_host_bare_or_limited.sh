#!/usr/bin/env bash
# The intro on the real host where a desktop's usual help is missing, as a table of runs:
#   bare     an X server without a window manager: nothing takes the full-screen request,
#            so the program itself must cover the screen and lay the picture out in the
#            window it has;
#   limited  an address space of 600 MB (the GL driver cannot start its threads in it):
#            the picture must still show, drawn into the window's own surface;
#   no-glx   an X server without GL (as remote X can be): the host's GL window is refused,
#            a plain window is made, and the picture shows through its surface.
# Each run shows the intro's frame over the whole screen and ends with exit code 0 on Escape.
# Usage: real_host_bare_or_limited.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$2
bash "$src/scripts/setup.sh" || exit 1
. "$src/tests/e2e/lib/xserver.sh"

e2e_begin bare-or-limited
xserver_start 1024x768 bare

run() { # name [words before the program]
  local name=$1
  shift
  shots=()
  start_intro "$name" SDL_AUDIODRIVER=dummy "$@"
  wait_window "Zorvanta 5000 Invitro"
  wait_intro_time 10000
  grab "$name"
  local place
  place=$(window_place "$window")
  e2e_note "$name: window $place"
  window_covers_screen "$window" || e2e_fail "$name: the window is $place, not the whole screen"
  expect_escape_ends "$name"
  verify_frames
  rm -rf "$work/ref"
}

run bare
wm_start
if asan_build; then
  e2e_note "limited: not run in a build with AddressSanitizer"
else
  run limited prlimit --as=$((600 * 1024 * 1024))
fi
xserver_stop
xserver_start 1024x768 "" -extension GLX
run no-glx
echo PASS
