#!/usr/bin/env bash
# Runs the whole test suite of a build directory; fails when any test fails.
set -euo pipefail
build=${1:-build}
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
