#!/usr/bin/env bash
# scripts/fetch-source.sh unpacks the pinned Debian source package with Debian's changes
# applied, and refuses a .dsc that differs from its pin or a tarball that differs from
# its .dsc, with a message and without unpacking.
#   tests/windows/fetch_source.sh SOURCEDIR
set -euo pipefail
src=$1
fetch="$src/scripts/fetch-source.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# libpng, whose Debian package carries security fixes as patches. The pinned version,
# fetched into the project's cache and unpacked with them.
package=libpng1.6
dir=$(bash "$fetch" $package "$scratch/good")
[ -f "$dir/png.h" ] || fail "no libpng tree in $dir"
[ -f "$dir/debian/changelog" ] || fail "no debian/ folder in $dir"
version=$(awk -v p=$package '$1 == p { print $2 }' "$src/scripts/sources.lock")
head -1 "$dir/debian/changelog" | grep -qF "($version)" || fail "unpacked another version"
applied=0
while read -r patch; do
  case $patch in '' | '#'*) continue ;; esac
  [ -d "$dir/.pc/${patch%% *}" ] || fail "Debian's patch $patch was not applied"
  applied=$((applied + 1))
done <"$dir/debian/patches/series"
[ "$applied" -gt 0 ] || fail "no Debian patch listed"
[ -z "$(find "$scratch/good" -maxdepth 1 -name '*.tar.*')" ] || fail "tarballs left beside the tree"

# A cache whose files were changed after the download.
cache=${INVITRO_SOURCE_CACHE:-$src/.deps/sources}
check_refused() {
  local what=$1 file=$2
  rm -rf "$scratch/cache" "$scratch/bad"
  mkdir "$scratch/cache"
  cp "$cache/${package}_"* "$scratch/cache/"
  printf 'x' >>"$scratch/cache/$file"
  local out code=0
  out=$(INVITRO_SOURCE_CACHE="$scratch/cache" bash "$fetch" $package "$scratch/bad" 2>&1) || code=$?
  [ "$code" -ne 0 ] || fail "$what: accepted"
  grep -q '^fetch-source: ' <<<"$out" || fail "$what: no message of its own: $out"
  [ -z "$(ls -A "$scratch/bad" 2>/dev/null)" ] || fail "$what: unpacked something"
  echo "refused, $what: $(grep '^fetch-source: ' <<<"$out" | head -1)"
}
check_refused "a .dsc unlike its pin" "$(basename "$(ls "$cache/${package}_"*.dsc)")"
check_refused "a tarball unlike its .dsc" "$(basename "$(ls "$cache/${package}_"*.orig.tar.*)")"

if bash "$fetch" no-such-package "$scratch/none" 2>/dev/null; then fail "a package without a pin"; fi
echo "fetch-source: $package $version unpacked with its $applied patches, changed files refused"
