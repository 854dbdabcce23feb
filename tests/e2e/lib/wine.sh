# Helpers of the tests that run the Windows build under Wine: a fresh Wine prefix in the
# test's scratch folder, with "Century Gothic" replaced by URW Gothic, the ALSA driver, and
# a sound device that writes what it plays into a WAVE file. Source it after xserver.sh,
# call wine_start after e2e_begin; e2e_end (the EXIT trap) stops the prefix's wineserver.

# Milliseconds since the epoch.
now_ms() { date +%s%3N; }

# Sets up the prefix in $work/wine with its own HOME; exports what every wine call needs.
# The sound of the programs run in it goes to $work/sound.wav.
wine_start() {
  command -v wine >/dev/null || e2e_fail "wine is not installed"
  export WINEPREFIX="$work/wine" WINEARCH=win64 WINEDEBUG=${WINEDEBUG:--all}
  # No prompt to install Mono or Gecko, which no program here needs.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config"
  mkdir -p "$HOME"
  # The default ALSA device: a file of what is played, behind a device that takes any format.
  cat >"$HOME/.asoundrc" <<EOF
pcm.!default {
  type file
  slave.pcm "null"
  file "$work/sound.wav"
  format "wav"
}
EOF
  local started
  started=$(now_ms)
  # The wineserver of this prefix stays until wine_stop, so that each wine call is quick.
  mkdir -p "$WINEPREFIX"
  wineserver -p
  wineboot --init >"$work/wineboot.log" 2>&1 || e2e_fail "wineboot failed: $(tail -5 "$work/wineboot.log")"
  cat >"$work/settings.reg" <<'EOF'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Century Gothic"="URW Gothic"

[HKEY_CURRENT_USER\Software\Wine\Drivers]
"Audio"="alsa"
EOF
  wine regedit /S "$(winepath -w "$work/settings.reg" 2>/dev/null)" >>"$work/wineboot.log" 2>&1 ||
    e2e_fail "the prefix's settings were not taken"
  e2e_note "Wine prefix ready in $(($(now_ms) - started)) ms ($(wine --version))"
  WINE_STARTED=1
}

# Stops every process of the prefix and its wineserver.
wine_stop() {
  [ -n "${WINE_STARTED:-}" ] || return 0
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  WINE_STARTED=
}

# A scratch folder as e2e_begin makes it, whose exit also stops the prefix's wineserver.
wine_begin() { # name
  e2e_begin "$1"
  trap 'wine_stop; e2e_end' EXIT
}
