#!/usr/bin/env bash
# Builds the libraries the Windows program links (zlib, libpng, libogg, libvorbis) from
# Debian's source packages, pinned in scripts/sources.lock, with the mingw-w64 toolchain of
# the target, as static libraries into .deps/TRIPLE (include/, lib/, lib/pkgconfig/).
#   scripts/build-windows-deps.sh x86_64-w64-mingw32|i686-w64-mingw32
# A library whose pinned version is already built there is not built again.
set -euo pipefail

triple=${1:?usage: $0 x86_64-w64-mingw32|i686-w64-mingw32}
case $triple in
  x86_64-w64-mingw32 | i686-w64-mingw32) ;;
  *)
    echo "build-windows-deps: unknown target '$triple'" >&2
    exit 2
    ;;
esac
repo=$(cd "$(dirname "$0")/.." && pwd)
prefix="$repo/.deps/$triple"
work="$prefix/work"
jobs=${JOBS:-4}
toolchain="$repo/cmake/$triple.cmake"
mkdir -p "$prefix" "$work"

# Common settings of the CMake-built libraries: static, optimised, installed into prefix.
# Built afresh (a build left by another version would be installed in its place), each step
# only after the one before it succeeded: the caller's `if` turns `set -e` off in here.
cmake_build() {
  local name=$1 src=$2
  shift 2
  rm -rf "${work:?}/$name"
  cmake -S "$src" -B "$work/$name" -G Ninja -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DINVITRO_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$work/$name.log" &&
    cmake --build "$work/$name" -j "$jobs" >>"$work/$name.log" &&
    cmake --install "$work/$name" >>"$work/$name.log"
}

build_zlib() {
  (cd "$1" && CHOST=$triple CFLAGS=-O2 ./configure --static --prefix="$prefix" &&
    make -j "$jobs" libz.a && make install) >"$work/zlib.log"
}
build_libpng() {
  cmake_build libpng "$1" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZLIB_ROOT="$prefix"
}
build_libogg() { cmake_build libogg "$1" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF; }
build_libvorbis() { cmake_build libvorbis "$1" -DOGG_ROOT="$prefix"; }

# zlib first: libpng needs it; libogg before libvorbis.
for package in zlib libpng1.6 libogg libvorbis; do
  pin=$(awk -v p="$package" '$1 == p { print $2, $3 }' "$repo/scripts/sources.lock")
  stamp="$prefix/.built-$package"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$pin" ]; then continue; fi
  start=$(date +%s%N)
  src=$(bash "$repo/scripts/fetch-source.sh" "$package" "$work/src")
  if ! "build_${package%1.6}" "$src"; then
    echo "build-windows-deps: building $package for $triple failed; the log is in $work" >&2
    exit 1
  fi
  echo "$pin" >"$stamp"
  ms=$((($(date +%s%N) - start) / 1000000))
  printf 'build-windows-deps: %s for %s built in %d.%d s\n' "$package" "$triple" \
    $((ms / 1000)) $((ms % 1000 / 100)) >&2
done
