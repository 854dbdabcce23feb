#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test. Idempotent:
# it asks apt only when something is missing, and runs apt-get update only then.
#   scripts/setup.sh [windows] [windows32] [wine] [web]
# windows adds the cross-compilers for 64-bit Windows, windows32 those for 32-bit Windows,
# wine the 64-bit Wine that the suite runs the Windows program on, web emscripten (with the
# node modules it runs on) and the browser the page's tests drive.
set -euo pipefail

packages=(
  build-essential dpkg-dev cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev libfuzzer-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-ttf-dev libx11-dev
  libpng-dev zlib1g-dev libogg-dev libvorbis-dev
  libfreetype-dev libfontconfig-dev fontconfig fonts-urw-base35 fonts-dejavu-core
  xvfb openbox xdotool x11-apps x11-utils imagemagick ffmpeg vorbis-tools
)
for extra in "$@"; do
  case $extra in
    windows) packages+=(gcc-mingw-w64-x86-64 g++-mingw-w64-x86-64) ;;
    windows32) packages+=(gcc-mingw-w64-i686 g++-mingw-w64-i686) ;;
    wine) packages+=(wine wine64) ;;
    web) packages+=(emscripten chromium) ;;
    *)
      echo "setup: unknown part '$extra'" >&2
      exit 2
      ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update -qq -o DPkg::Lock::Timeout=900
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq -o DPkg::Lock::Timeout=900 "${missing[@]}"
