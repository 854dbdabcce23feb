#!/usr/bin/env bash
# The whole test suite: the unit and end-to-end tests of the regular build, the same under
# AddressSanitizer + UndefinedBehaviorSanitizer (with LeakSanitizer), the mixer's tests
# under ThreadSanitizer, and a short run of every fuzz target. Fails when anything fails.
# INVITRO_QUICK=1 runs only the regular build's tests; JOBS sets the parallel jobs (all cores
# by default). Each phase reports its time.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
export JOBS=$jobs
cd "$top"
phase_start=$SECONDS
took() {
  echo "-- $1: $((SECONDS - phase_start)) s"
  phase_start=$SECONDS
}

# ctest in a build directory, its counts added to the suite's: "ctest_in DIR [ARGS]".
# ctest counts a skipped test (one that needs what this machine lacks) among the passed;
# the suite counts it apart.
passed=0
failed=0
skipped=0
ctest_in() {
  local dir=$1 out
  shift
  out=$(mktemp)
  local code=0
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") 2>&1 | tee "$out" || code=$?
  local line
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -1 || true)
  if [ -n "$line" ]; then
    local f t
    f=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
    t=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
    local k
    k=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$out" || true)
    passed=$((passed + t - f - k))
    failed=$((failed + f))
    skipped=$((skipped + k))
  fi
  rm -f "$out"
  return "$code"
}
summary() { echo "suite: $passed passed, $failed failed, $skipped skipped"; }

echo "== source formatting"
bash scripts/check-format.sh
took "format check"

echo "== tests of the regular build"
ctest_in "$build" --timeout 600
took "regular tests"

if [ "${INVITRO_QUICK:-0}" = 1 ]; then
  summary
  exit 0
fi

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINVITRO_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
took "sanitizer build"
# The ThreadSanitizer and fuzz builds go on beside the sanitizer tests, at a low priority:
# much of those tests' time is real time (the intro plays its 135 s without a display). Their
# output is shown once they are waited for; they are stopped when the suite ends early.
builds_log=$(mktemp)
setsid nice -n 15 bash -c '
  set -e
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINVITRO_TSAN=ON >/dev/null
  cmake --build build-tsan -j "$JOBS" --target invitro_tests
  bash scripts/fuzz.sh build' >"$builds_log" 2>&1 &
builds=$!
# (Until the builds have their own process group, the one process is stopped.)
trap 'kill -- -"$builds" 2>/dev/null || kill "$builds" 2>/dev/null || true; rm -f "$builds_log"' EXIT
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions="$top/scripts/lsan.supp":print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest_in build-asan --timeout 900
took "tests under the sanitizers"

echo "== ThreadSanitizer and fuzz builds (begun beside the sanitizer tests)"
builds_ok=0
wait "$builds" || builds_ok=$?
cat "$builds_log"
[ "$builds_ok" = 0 ] || { echo "the builds failed" >&2; exit 1; }
trap 'rm -f "$builds_log"' EXIT # nothing left to stop
took "rest of the builds"

# The mixer's own tests, among them the program calling the buffers while another thread
# mixes, and the real host's sound, which SDL mixes on its audio thread.
echo "== mixer tests under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1 ctest_in build-tsan --timeout 900 -R '^(DSoundTest|RealHostSound)\.' 
took "tests under ThreadSanitizer"

echo "== fuzz targets, a short run each"
bash scripts/fuzz.sh "${INVITRO_FUZZ_SECONDS:-20}"
took "fuzz runs"
summary
