#!/usr/bin/env bash
# The Windows program is one self-contained file: a 64-bit GUI program that imports only
# DLLs every Windows has, names DirectDraw, DirectSound and DirectInput only as strings for
# loading them at run time, and carries every asset byte for byte. A production built with
# invitro_add_production is such a program too.
#   tests/windows/imports.sh BUILDDIR SOURCEDIR  (BUILDDIR/windows/invitro.exe and
#   BUILDDIR/windows/tests/production/colour_steps.exe)
set -euo pipefail
exe="$1/windows/invitro.exe"
src=$2
objdump=x86_64-w64-mingw32-objdump

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# A self-contained 64-bit GUI program of the runtime.
check_program() { # exe
  local exe=$1 headers imports allowed dll name
  [ -f "$exe" ] || fail "$exe was not built"
  headers=$("$objdump" -p "$exe")
  grep -q 'file format pei-x86-64' <<<"$headers" || fail "${exe##*/}: not a 64-bit Windows program"
  grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "${exe##*/}: not of the GUI subsystem"

  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr '[:lower:]' '[:upper:]' | sort)
  echo "${exe##*/} imports: $(tr '\n' ' ' <<<"$imports")"
  allowed=$'GDI32.DLL\nKERNEL32.DLL\nMSVCRT.DLL\nUSER32.DLL'
  while read -r dll; do
    grep -qx "$dll" <<<"$allowed" || fail "${exe##*/}: imports $dll, which not every Windows has"
  done <<<"$imports"
  for dll in KERNEL32.DLL USER32.DLL GDI32.DLL; do
    grep -qx "$dll" <<<"$imports" || fail "${exe##*/}: does not import $dll"
  done
  if grep -Eq '^Entry d [0-9a-f]+ 0*[1-9a-f][0-9a-f]* Delay Import' <<<"$headers"; then
    fail "${exe##*/}: has delay-loaded imports"
  fi

  # Loaded by name: the module and entry point names are in the image, and nothing imports them.
  for name in DDRAW.DLL DirectDrawCreateEx DSOUND.DLL DirectSoundCreate DINPUT.DLL \
    DirectInputCreateEx; do
    grep -qaF "$name" "$exe" || fail "${exe##*/}: does not name $name"
  done
}
check_program "$exe"
# A production made with invitro_add_production is one too.
check_program "$1/windows/tests/production/colour_steps.exe"

# Every asset is in the image as it lies in assets/.
perl -e 'local $/; open my $f, "<:raw", shift or die; my $image = <$f>;
  for my $asset (@ARGV) {
    open my $a, "<:raw", $asset or die "$asset: $!\n"; my $bytes = <$a>;
    index($image, $bytes) >= 0 or die "FAIL: $asset is not embedded whole\n";
  }' "$exe" "$src"/assets/music.ogg "$src"/assets/background.png "$src"/assets/ball.png \
  "$src"/assets/scroll.txt
echo "invitro.exe: $(stat -c %s "$exe") bytes, self-contained"
