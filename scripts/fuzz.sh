#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# (default 600), seeded from the shared corpora and from seeds the tests' generators write.
# New inputs go to build-fuzz/corpus-*.
# JOBS sets the parallel build jobs (all cores by default).
set -euo pipefail
seconds=${1:-600}
top=$(cd "$(dirname "$0")/.." && pwd)
corpora="$top/../shared/corpora"
cd "$top"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DINVITRO_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "${JOBS:-$(nproc)}"
run() {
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
  echo "== $target for ${seconds}s"
  LSAN_OPTIONS=suppressions="$top/scripts/lsan.supp" "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -artifact_prefix="$artifacts" \
    -print_final_stats=1 "$work" "${seeds[@]}" 2>&1 | grep -E 'stat::|ERROR|SUMMARY|Done|INITED' || true
  # A finding leaves a crash-*, leak-*, timeout-* or oom-* file among the artifacts.
  if ls "$artifacts" | grep -q .; then
    echo "fuzz: $target found a failing input" >&2
    exit 1
  fi
}
# Seeds the fuzzers cannot make (their checksums must be right): files that claim huge
# sizes, chains whose links change format, an odd WAVE format block.
seeds=build-fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds/sprite" "$seeds/sound"
build-fuzz/tests/fuzz/fuzz_seeds "$seeds/sprite" "$seeds/sound"
for depth in 8 16 32; do run "fuzz_sprite_$depth" "$seeds/sprite" "$corpora/png" "$corpora/bmp"; done
run fuzz_sound "$seeds/sound" "$corpora/wav" "$corpora/ogg"
