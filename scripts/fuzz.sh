#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them side by side, each for the given
# number of seconds (default 600), seeded from the shared corpora and from seeds the tests'
# generators write; "fuzz.sh build" only builds them. New inputs go to build-fuzz/corpus-*.
# JOBS sets the parallel build jobs (all cores by default).
set -euo pipefail
seconds=${1:-600}
top=$(cd "$(dirname "$0")/.." && pwd)
corpora="$top/../shared/corpora"
cd "$top"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINVITRO_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "${JOBS:-$(nproc)}"
[ "$seconds" != build ] || exit 0

# Starts a target in the background, its output in build-fuzz/log-TARGET.
started=()
start() {
  local target=$1; shift
  local work="build-fuzz/corpus-$target" artifacts="build-fuzz/artifacts-$target/"
  rm -rf "$artifacts"
  mkdir -p "$work" "$artifacts"
  local seeds=()
  for d in "$@"; do [ -d "$d" ] && seeds+=("$d"); done
  if [ ${#seeds[@]} = 0 ]; then
    echo "fuzz: no seed corpus for $target (shared corpora absent)" >&2
    # Under CI the corpora must be there.
    [ "${CI:-}" != true ] || exit 1
  fi
  LSAN_OPTIONS=suppressions="$top/scripts/lsan.supp" "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -artifact_prefix="$artifacts" \
    -print_final_stats=1 "$work" "${seeds[@]}" >"build-fuzz/log-$target" 2>&1 &
  started+=("$target:$!")
}
# Seeds the fuzzers cannot make (their checksums must be right): files that claim huge
# sizes, chains whose links change format, an odd WAVE format block.
seeds=build-fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds/sprite" "$seeds/sound"
build-fuzz/tests/fuzz/fuzz_seeds "$seeds/sprite" "$seeds/sound"
echo "== every fuzz target for ${seconds}s, side by side"
for depth in 8 16 32; do start "fuzz_sprite_$depth" "$seeds/sprite" "$corpora/png" "$corpora/bmp"; done
start fuzz_sound "$seeds/sound" "$corpora/wav" "$corpora/ogg"

found=0
for entry in "${started[@]}"; do
  target=${entry%%:*}
  wait "${entry#*:}" || true # a finding is told by its artifact, below
  echo "== $target"
  grep -E 'stat::|ERROR|SUMMARY|Done|INITED' "build-fuzz/log-$target" || true
  # A finding leaves a crash-*, leak-*, timeout-* or oom-* file among the artifacts (an
  # undefined behaviour ends the run as a crash); a target that ended any other way before
  # its time was up never says it was done.
  if ls "build-fuzz/artifacts-$target/" | grep -q .; then
    echo "fuzz: $target found a failing input" >&2
    found=1
  elif ! grep -q '^Done [0-9]* runs' "build-fuzz/log-$target"; then
    echo "fuzz: $target ended before its time was up: $(tail -3 "build-fuzz/log-$target")" >&2
    found=1
  fi
done
exit "$found"
