#!/usr/bin/env bash
# Packs the Windows program for release: a zip of invitro.exe and invitro.txt (from docs/,
# with Windows line ends), both at the top of the archive.
#   scripts/release-windows.sh EXE ZIP
set -euo pipefail

exe=${1:?usage: $0 EXE ZIP}
zip=${2:?usage: $0 EXE ZIP}
repo=$(cd "$(dirname "$0")/.." && pwd)
[ -f "$exe" ] || {
  echo "release-windows: $exe does not exist (make windows builds it)" >&2
  exit 1
}
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$exe" "$stage/invitro.exe"
sed 's/$/\r/' "$repo/docs/invitro.txt" >"$stage/invitro.txt"
mkdir -p "$(dirname "$zip")"
zip=$(cd "$(dirname "$zip")" && pwd)/$(basename "$zip")
rm -f "$zip"
(cd "$stage" && cmake -E tar cf "$zip" --format=zip invitro.exe invitro.txt)
echo "$zip: $(stat -c %s "$zip") bytes"
