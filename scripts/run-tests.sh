#!/usr/bin/env bash
# The whole test suite: the unit and end-to-end tests of the regular build, the same under
# AddressSanitizer + UndefinedBehaviorSanitizer (with LeakSanitizer), the mixer's tests
# under ThreadSanitizer, and a short run of every fuzz target. Fails when anything fails.
# INVITRO_QUICK=1 runs only the regular build's tests.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
cd "$top"

echo "== tests of the regular build"
(cd "$build" && ctest --output-on-failure -j "$jobs" --timeout 600)

if [ "${INVITRO_QUICK:-0}" = 1 ]; then exit 0; fi

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINVITRO_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions="$top/scripts/lsan.supp":print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs" --timeout 900)

echo "== mixer tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINVITRO_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target invitro_tests
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs" --timeout 900 -R 'Mixer|DSound|SoundThread')

echo "== fuzz targets, a short run each"
bash scripts/fuzz.sh "${INVITRO_FUZZ_SECONDS:-20}"
