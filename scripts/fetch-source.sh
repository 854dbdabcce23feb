#!/usr/bin/env bash
# Fetches a Debian source package at the version pinned in scripts/sources.lock, checks it
# and unpacks it.
#   scripts/fetch-source.sh PACKAGE DESTDIR
# The pin is "PACKAGE VERSION SHA256-of-the-.dsc". The .dsc is checked against the pin, and
# dpkg-source checks every tarball against the checksums the .dsc lists. Downloads are kept
# in ${INVITRO_SOURCE_CACHE:-<repo>/.deps/sources}. Prints the unpacked folder.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 PACKAGE DESTDIR" >&2
  exit 2
fi
package=$1
dest=$2
repo=$(cd "$(dirname "$0")/.." && pwd)
lock="$repo/scripts/sources.lock"
cache=${INVITRO_SOURCE_CACHE:-$repo/.deps/sources}

read -r version pin < <(awk -v p="$package" '$1 == p { print $2, $3 }' "$lock") || true
if [ -z "${version:-}" ] || [ -z "${pin:-}" ]; then
  echo "fetch-source: no pin for '$package' in $lock" >&2
  exit 1
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

# apt-get update does not wait for the lock that another apt run holds: try again then.
apt_update() {
  local tries=0 out
  until out=$("${sudo_cmd[@]}" apt-get update -qq -o DPkg::Lock::Timeout=900 2>&1); do
    if ! grep -q 'Could not get lock' <<<"$out" || [ $((tries += 1)) -ge 180 ]; then
      echo "$out" >&2
      return 1
    fi
    sleep 5
  done
}

# Source entries for the Debian archive that is already configured for binaries, added once.
have_deb_src() {
  grep -rqsE '^[[:space:]]*deb-src[[:space:]]|^Types:.*deb-src' /etc/apt/sources.list \
    /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources
}
add_deb_src() {
  local list=/etc/apt/sources.list.d/invitro-deb-src.list
  local lines
  lines=$(
    {
      # One-line format.
      cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
        sed -nE 's|^[[:space:]]*deb([[:space:]].*/debian(-security)?/?[[:space:]].*)$|deb-src\1|p'
      # deb822 format: one line per URI and suite of each stanza that serves binaries.
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk '
          function flush() {
            if (types ~ /(^| )deb( |$)/ && uris ~ /\/debian(-security)?\/?( |$)/) {
              n = split(uris, u, " "); m = split(suites, s, " ")
              for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
                printf "deb-src %s%s %s %s\n", (signed != "" ? "[signed-by=" signed "] " : ""), u[i], s[j], comps
            }
            types = uris = suites = comps = signed = ""
          }
          /^[[:space:]]*$/ { flush(); next }
          /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
          /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0 }
          /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
          /^Components:/ { sub(/^Components:[[:space:]]*/, ""); comps = $0 }
          /^Signed-By:/ { sub(/^Signed-By:[[:space:]]*/, ""); signed = $0 }
          END { flush() }
        ' "$f"
      done
    } | sort -u
  )
  if [ -z "$lines" ]; then
    echo "fetch-source: no Debian archive configured in /etc/apt to take sources from" >&2
    exit 1
  fi
  echo "fetch-source: adding source entries in $list" >&2
  printf '%s\n' "$lines" | "${sudo_cmd[@]}" tee "$list" >/dev/null
  apt_update
}

dsc_name="${package}_${version#*:}.dsc"
mkdir -p "$cache"
# Two builds may fetch at once: one of them downloads, the other waits for it.
exec 9>"$cache/.lock"
flock 9
if [ ! -f "$cache/$dsc_name" ]; then
  if ! have_deb_src; then add_deb_src; fi
  # A source list may be configured while its index was never fetched.
  if ! apt-cache showsrc "$package" 2>/dev/null | grep -q "^Version: $version\$"; then
    apt_update
  fi
  # As root apt would hand the download to its own user, who may not reach the cache.
  sandbox=()
  if [ "$(id -u)" -eq 0 ]; then sandbox=(-o APT::Sandbox::User=root); fi
  if ! (cd "$cache" && apt-get source -qq "${sandbox[@]}" --download-only "$package=$version" >&2); then
    echo "fetch-source: the archive does not serve $package $version (pinned in $lock)" >&2
    exit 1
  fi
fi
flock -u 9

actual=$(sha256sum "$cache/$dsc_name" | cut -d' ' -f1)
if [ "$actual" != "$pin" ]; then
  echo "fetch-source: $dsc_name has sha256 $actual, but $lock pins $pin" >&2
  exit 1
fi

# A fresh unpack each time, so that no earlier build's changes remain in the tree.
upstream=${version#*:}
upstream=${upstream%-*}
out="$dest/$package-$upstream"
mkdir -p "$dest"
rm -rf "$out"
# The pin vouches for the .dsc, so dpkg-source's note that it has no key for the packager's
# signature is shown only when the unpack fails.
if ! log=$(dpkg-source --require-strong-checksums --no-copy -x "$cache/$dsc_name" "$out" 2>&1); then
  echo "$log" >&2
  echo "fetch-source: $dsc_name or a file it lists failed its check; remove $cache to fetch again" >&2
  exit 1
fi
(cd "$out" && pwd)
