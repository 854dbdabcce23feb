#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test. Idempotent:
# it asks apt only when something is missing, and runs apt-get update only then.
#   scripts/setup.sh        the desktop build and its tools
#   scripts/setup.sh web    also what the page needs to be built and tested
set -euo pipefail

packages=(
  build-essential dpkg-dev cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev libfuzzer-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libsdl2-ttf-dev
  libpng-dev zlib1g-dev libogg-dev libvorbis-dev
  libfreetype-dev libfontconfig-dev fontconfig fonts-urw-base35 fonts-dejavu-core
  xvfb openbox xdotool x11-apps x11-utils imagemagick ffmpeg vorbis-tools
)

# The page: emscripten (with the node modules it runs on) and
# the browser its tests drive.
web_packages=(emscripten chromium)
if [ "${1:-}" = web ]; then packages+=("${web_packages[@]}"); fi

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
