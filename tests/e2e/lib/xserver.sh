# Helpers of the end-to-end tests: a private X server with a window manager, screenshots
# taken from outside the program, and picture comparison with ImageMagick.
# Source it; call xserver_start before and xserver_stop (via trap) after.

e2e_fail() { echo "FAIL: $*" >&2; exit 1; }
e2e_note() { echo "-- $*"; }

# Starts Xvfb on a free display with openbox and a session bus; exports DISPLAY and
# DBUS_SESSION_BUS_ADDRESS. The server picks the display
# number itself (-displayfd), so that tests running side by side never take the same one.
xserver_start() {
  local size=${1:-1024x768} number
  number=$(mktemp /tmp/invitro-xvfb-XXXXXX)
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$number" >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.05; done
  [ -s "$number" ] || e2e_fail "Xvfb did not start"
  XDISPLAY=":$(head -1 "$number")"
  rm -f "$number"
  export DISPLAY=$XDISPLAY
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  xdpyinfo >/dev/null 2>&1 || e2e_fail "Xvfb did not start on $DISPLAY"
  # A session bus, as a desktop session has; SDL connects to it at start.
  local bus
  bus=$(mktemp /tmp/invitro-bus-XXXXXX)
  dbus-daemon --session --fork --nosyslog --print-address=3 --print-pid=4 3>"$bus" 4>"$bus.pid" ||
    e2e_fail "the session bus did not start"
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$bus")
  BUS_PID=$(head -1 "$bus.pid")
  rm -f "$bus" "$bus.pid"
  export DBUS_SESSION_BUS_ADDRESS
  openbox >/dev/null 2>&1 &
  WM_PID=$!
  sleep 0.5
}

xserver_stop() {
  [ -n "${BUS_PID:-}" ] && kill "$BUS_PID" 2>/dev/null || true
  [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null || true
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  wait 2>/dev/null || true
}

# A PNG of the whole screen.
screenshot() { import -silent -window root "$1" 2>/dev/null || e2e_fail "screenshot failed"; }

# Mean brightness of an image, 0 to 1.
mean_level() { convert "$1" -colorspace Gray -format '%[fx:mean]' info:; }

# The screen's largest centred 4:3 area, brought back to 640 × 480.
screen_to_frame() {
  local w h aw ah x y
  read -r w h < <(identify -format '%w %h\n' "$1")
  if [ $((w * 3)) -ge $((h * 4)) ]; then ah=$h; aw=$((h * 4 / 3)); else aw=$w; ah=$((w * 3 / 4)); fi
  x=$(((w - aw) / 2)); y=$(((h - ah) / 2))
  convert "$1" -crop "${aw}x${ah}+${x}+${y}" +repage -resize '640x480!' "$2"
}

# Root-mean-square difference of two images of the same size, 0 to 1.
rmse() { compare -metric RMSE "$1" "$2" null: 2>&1 | sed -E 's/.*\(([0-9.e-]+)\).*/\1/'; }

# The picture above the scroll text's strip, where frames are compared.
picture_part() { convert "$1" -crop 640x430+0+0 +repage "$2"; }

# The smallest difference between a frame and any of the candidates.
best_match() {
  local frame=$1 best=1 d; shift
  for c in "$@"; do
    d=$(rmse "$frame" "$c")
    best=$(awk -v a="$best" -v b="$d" 'BEGIN { print (b < a) ? b : a }')
  done
  echo "$best"
}

# Milliseconds since the epoch.
now_ms() { date +%s%3N; }

# The id of the window with exactly this title, waited for up to 5 s; empty when none.
window_by_title() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1) || true
    [ -n "$id" ] && break
    sleep 0.05
  done
  echo "$id"
}

# Sends Escape and waits up to 1.5 s for the program to end; sets took (ms after the key)
# and code (its exit code). Fails when it does not end.
escape_ends() { # pid [hold]: a quick tap, or the key held for 150 ms
  local pid=$1 pressed ended
  pressed=$(now_ms)
  if [ "${2:-}" = hold ]; then
    xdotool keydown Escape
    sleep 0.15
    xdotool keyup Escape
  else
    xdotool key Escape
  fi
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.005; done
  ended=$(now_ms)
  kill -0 "$pid" 2>/dev/null && e2e_fail "the program did not end after Escape"
  set +e
  wait "$pid"
  code=$?
  set -e
  took=$((ended - pressed))
}

# Escape ends the program in $pid within half a second with exit code 0.
expect_escape_ends() { # label [hold]
  escape_ends "$pid" "${2:-}"
  pid=
  e2e_note "Escape $1: ended after $took ms with exit code $code"
  [ "$code" = 0 ] || e2e_fail "exit code $code"
  [ "$took" -le 500 ] || e2e_fail "Escape took $took ms"
}

# A scratch folder in $work, removed at exit together with the program in $pid, another
# window's program in $other and the X server.
e2e_begin() { # name
  work=$(mktemp -d "/tmp/invitro-$1-XXXXXX")
  trap e2e_end EXIT
}
e2e_end() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true
  [ -n "${other:-}" ] && kill "$other" 2>/dev/null || true
  xserver_stop
  rm -rf "$work"
}
