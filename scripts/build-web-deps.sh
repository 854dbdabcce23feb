#!/usr/bin/env bash
# Builds the libraries the page links (zlib, libogg, libvorbis, libpng, FreeType) with emcc
# from the Debian source packages pinned in scripts/sources.lock, as static libraries with
# their headers and pkg-config files in PREFIX.
#   scripts/build-web-deps.sh PREFIX
# A library is built again only when its pin changed. Every library that needs zlib links
# the zlib built here, and libvorbis the libogg built here.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 PREFIX" >&2
  exit 2
fi
mkdir -p "$1"
prefix=$(cd "$1" && pwd)
repo=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-4}
export NODE_PATH=/usr/share/nodejs

for tool in emcmake emcc; do
  if ! command -v "$tool" >/dev/null; then
    echo "build-web-deps: $tool is missing (scripts/setup.sh web installs emscripten)" >&2
    exit 1
  fi
done

# Static libraries only, found in PREFIX before anywhere else.
common=(
  -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_ROOT_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_POLICY_DEFAULT_CMP0074=NEW
)
zlib=(-DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a")
# libogg's type-size checks read sizes out of a compiled test program, which emcc does not
# make readable: the sizes of the 32-bit wasm target are given.
ogg_sizes=()
for t in INT16:2 UINT16:2 U_INT16:2 INT32:4 UINT32:4 U_INT32:4 INT64:8 SHORT:2 INT:4 LONG:4 \
  LONG_LONG:8; do
  ogg_sizes+=("-D${t%:*}_SIZE=${t#*:}" "-DHAVE_${t%:*}_SIZE=TRUE")
done

# build PACKAGE cmake|configure ARGS...: fetches, configures, builds and installs one
# library, unless the pin it was last built from is the same.
build() {
  local package=$1 how=$2
  shift 2
  local pin stamp source log="$prefix/build-$package.log"
  pin=$(awk -v p="$package" '$1 == p { print $2, $3 }' "$repo/scripts/sources.lock")
  stamp="$prefix/stamps/$package"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$pin" ]; then return; fi
  echo "build-web-deps: $package" >&2
  source=$(bash "$repo/scripts/fetch-source.sh" "$package" "$prefix/src")
  rm -rf "$prefix/build/$package"
  if ! case $how in
    cmake)
      emcmake cmake -S "$source" -B "$prefix/build/$package" "${common[@]}" "$@" &&
        cmake --build "$prefix/build/$package" -j "$jobs" &&
        cmake --install "$prefix/build/$package"
      ;;
    configure) # in the unpacked tree, which is fresh for every build
      (cd "$source" && emconfigure ./configure --prefix="$prefix" "$@" &&
        emmake make -j "$jobs" install)
      ;;
  esac >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "build-web-deps: $package failed to build; the whole log is $log" >&2
    exit 1
  fi
  mkdir -p "$prefix/stamps" "$prefix/licences/$package"
  cp "$source/debian/copyright" "$prefix/licences/$package/copyright" # travels with the page
  echo "$pin" >"$stamp"
}

# Debian's zlib source leaves out the Windows files that zlib's CMake build lists.
build zlib configure --static
build libogg cmake "${ogg_sizes[@]}" -DINSTALL_DOCS=OFF
build libvorbis cmake -DOGG_ROOT="$prefix" -DOGG_INCLUDE_DIR="$prefix/include" \
  -DOGG_LIBRARY="$prefix/lib/libogg.a"
build libpng1.6 cmake "${zlib[@]}" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
  -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF -Dld-version-script=OFF
build freetype cmake "${zlib[@]}" -DFT_REQUIRE_ZLIB=ON -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_PNG=ON \
  -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON
echo "$prefix"
