#!/usr/bin/env bash
# What a user installs: both programs, stripped in a Release install and kept whole in
# others, with the README and the licence. Usage: install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
src=$2
work=$(mktemp -d /tmp/invitro-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

has_symbols() { readelf -S "$1" | grep -q '\.symtab'; }

cmake --install "$build" --prefix "$work/release" --config Release >/dev/null
cmake --install "$build" --prefix "$work/plain" --config RelWithDebInfo >/dev/null
for program in invitro invitro-capture; do
  [ -x "$work/release/bin/$program" ] || fail "$program is not installed"
  has_symbols "$work/release/bin/$program" && fail "$program keeps its symbols in a Release install"
  has_symbols "$work/plain/bin/$program" || fail "$program lost its symbols outside a Release install"
done
for doc in README.md LICENSE; do
  cmp -s "$src/$doc" "$work/release/share/doc/invitro/$doc" || fail "$doc is not installed"
done
"$work/release/bin/invitro-capture" --help >/dev/null || fail "the installed capture tool does not start"
note "installed: $(cd "$work/release" && find . -type f | sort | tr '\n' ' ')"
echo PASS
