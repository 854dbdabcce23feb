#!/usr/bin/env bash
# Cross-builds the intro for Windows: the toolchain through the set-up script, the
# libraries from Debian's sources (scripts/build-windows-deps.sh), then BUILDDIR/invitro.exe.
#   scripts/build-windows.sh x86_64-w64-mingw32|i686-w64-mingw32 BUILDDIR
set -euo pipefail

triple=${1:?usage: $0 x86_64-w64-mingw32|i686-w64-mingw32 BUILDDIR}
build=${2:?usage: $0 x86_64-w64-mingw32|i686-w64-mingw32 BUILDDIR}
repo=$(cd "$(dirname "$0")/.." && pwd)
case $triple in
  x86_64-w64-mingw32) part=windows ;;
  i686-w64-mingw32) part=windows32 ;;
  *)
    echo "build-windows: unknown target '$triple'" >&2
    exit 2
    ;;
esac

bash "$repo/scripts/setup.sh" "$part"
bash "$repo/scripts/build-windows-deps.sh" "$triple"
# INVITRO_PRODUCTIONS, where set, names the productions to build besides the intro.
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/$triple.cmake" \
  -DINVITRO_DEPS="$repo/.deps/$triple" -DCMAKE_BUILD_TYPE=Release \
  ${INVITRO_PRODUCTIONS+"-DINVITRO_PRODUCTIONS=$INVITRO_PRODUCTIONS"} >/dev/null
cmake --build "$build" -j "${JOBS:-4}"
