#!/usr/bin/env bash
# The conformance program on the stand-in and on the real platform, Wine on a 640 × 480 X
# server, its outputs compared against the listed differences.
# Usage: on_wine.sh BUILD_DIR SOURCE_DIR (the Windows build in BUILD_DIR/windows)
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
bash "$src/scripts/setup.sh" wine || exit 1
. "$src/tests/e2e/lib/xserver.sh"
. "$src/tests/e2e/lib/wine.sh"
exe="$build/windows/tests/conformance/invitro_conformance.exe"
[ -f "$exe" ] || e2e_fail "$exe was not built"

wine_begin conformance
"$build/tests/conformance/invitro_conformance" >"$work/standin.txt" ||
  e2e_fail "the stand-in's conformance run failed"
xserver_start 640x480
wine_start
started=$(now_ms)
# A guard only: the program ends by itself in a few seconds.
timeout 300 wine "$exe" >"$work/platform.txt" 2>"$work/wine.log" ||
  e2e_fail "the conformance program failed under Wine: $(tail -5 "$work/wine.log")"
e2e_note "conformance program under Wine: $(($(now_ms) - started)) ms"
bash "$src/tests/conformance/compare.sh" "$work/standin.txt" "$work/platform.txt" \
  "$src/tests/conformance/differences.txt"
echo PASS
