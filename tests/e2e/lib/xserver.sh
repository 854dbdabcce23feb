# Helpers of the end-to-end tests: a private X server (with a window manager or bare), the
# real host's own trace of what it did, screenshots taken from outside the program and
# picture comparison with ImageMagick.
# Source it; call e2e_begin first (it stops everything at exit), then xserver_start.
# Every wait is for an event (a window, a frame the program reports, its end); the time
# limits of the waits only guard against a hang and are far beyond what a busy machine needs.

# A failure says what it was and, where they are known, where the program's window was and
# what the program's trace said last.
e2e_fail() {
  echo "FAIL: $*" >&2
  local place state title alike
  if [ -n "${window:-}" ] && [ -n "${DISPLAY:-}" ]; then
    place=$(window_place "$window" || true)
    state=$(xwininfo -id "$window" 2>/dev/null | sed -n 's/^ *Map State: //p' || true)
    title=$(xdotool getwindowname "$window" 2>/dev/null || true)
    alike=$(xdotool search --name "^$title\$" 2>/dev/null | tr '\n' ' ' || true)
    echo "-- window $window: $place, $state; windows of its title: $alike" >&2
  fi
  if [ -n "${trace:-}" ] && [ -s "$trace" ]; then
    echo "-- the program's trace, sound left out, ends: $(grep -v ' audio ' "$trace" | tail -4 |
      tr '\n' ';' || true)" >&2
  fi
  exit 1
}
e2e_note() { echo "-- $*"; }

# Runs a command every 50 ms until it succeeds; fails with the message after the guard.
wait_for() { # seconds message command...
  local deadline=$((SECONDS + $1)) message=$2
  shift 2
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "$message"
    sleep 0.05
  done
}

wm_running() {
  kill -0 "$WM_PID" 2>/dev/null || e2e_fail "the window manager ended: $(tail -c 300 "$work/openbox.log")"
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# Starts Xvfb on a free display, a session bus, and openbox unless the second argument is
# "bare"; further arguments go to Xvfb. Exports DISPLAY and DBUS_SESSION_BUS_ADDRESS. The
# server picks the display number itself (-displayfd), so that tests running side by side
# never take the same one.
xserver_start() { # [size] [bare] [Xvfb options…]
  local size=${1:-1024x768} wm=${2:-} number
  shift $(($# < 2 ? $# : 2))
  number=$(mktemp /tmp/invitro-xvfb-XXXXXX)
  # -noreset: the server would reset when its last client leaves (a probe such as xdpyinfo),
  # refusing connections meanwhile.
  Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset "$@" 3>"$number" >/dev/null 2>&1 &
  XVFB_PID=$!
  wait_for 60 "Xvfb did not start" test -s "$number"
  XDISPLAY=":$(head -1 "$number")"
  rm -f "$number"
  export DISPLAY=$XDISPLAY
  wait_for 60 "Xvfb did not start on $DISPLAY" xdpyinfo_ok
  # A session bus, as a desktop session has; SDL connects to it at start.
  local bus
  bus=$(mktemp /tmp/invitro-bus-XXXXXX)
  dbus-daemon --session --fork --nosyslog --print-address=3 --print-pid=4 3>"$bus" 4>"$bus.pid" ||
    e2e_fail "the session bus did not start"
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$bus")
  BUS_PID=$(head -1 "$bus.pid")
  rm -f "$bus" "$bus.pid"
  export DBUS_SESSION_BUS_ADDRESS
  [ "$wm" = bare ] || wm_start
}
xdpyinfo_ok() { xdpyinfo >/dev/null 2>&1; }

# Starts openbox and waits until it manages the screen.
wm_start() {
  openbox >"$work/openbox.log" 2>&1 &
  WM_PID=$!
  wait_for 120 "the window manager did not start: $(tail -c 300 "$work/openbox.log")" wm_running
}

xserver_stop() {
  [ -n "${BUS_PID:-}" ] && kill "$BUS_PID" 2>/dev/null || true
  [ -n "${WM_PID:-}" ] && kill "$WM_PID" 2>/dev/null || true
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  wait 2>/dev/null || true
}

# ---- The program and its trace ----

# Starts the built intro in the background, its trace (the real host's INVITRO_HOST_TRACE)
# in $trace and its standard error in $work/NAME.stderr; sets pid. Words after the name
# come before the program: environment settings, then a command that runs it (prlimit …).
start_intro() { # name [VAR=value…] [command…]
  local name=$1
  shift
  trace="$work/$name.trace"
  : >"$trace"
  env INVITRO_HOST_TRACE="$trace" "$@" "$build/invitro" 2>"$work/$name.stderr" &
  pid=$!
}

# True when the program was built with AddressSanitizer, whose shadow memory alone takes
# terabytes of address space: it cannot run under an address-space limit.
asan_build() { [ "$(readelf -s "$build/invitro" | grep -c __asan_init)" != 0 ]; }

frames_shown() { awk '$2 == "frame" { n = $3 } END { print n + 0 }' "$trace"; }
more_frames_than() { [ "$(frames_shown)" -gt "$1" ]; }

# The intro time of frame N: the clock value it was drawn for, counted from the intro's
# start, which lies 8,501 ms before the first frame's (the main loop draws its first frame
# at the first clock reading past 8,500 ms). Empty while frame N is not shown yet.
intro_time() {
  awk -v n="$1" '$2 == "frame" { if ($3 == 1) first = $4; if ($3 == n) { print $4 - first + 8501; exit } }' "$trace"
}
# The intro time of the last frame shown, 0 before the first.
last_intro_time() {
  awk '$2 == "frame" { if ($3 == 1) first = $4; t = $4 - first + 8501 } END { print t + 0 }' "$trace"
}
intro_alive() {
  kill -0 "$pid" 2>/dev/null && return 0
  local status=0
  wait "$pid" || status=$?
  e2e_fail "the intro ended early with status $status: $(tail -c 300 "${trace%.trace}.stderr")"
}
intro_reached() { # ms
  intro_alive
  [ "$(last_intro_time)" -ge "$1" ]
}
# Waits until the program reports a frame shown at an intro time of at least MS.
wait_intro_time() { wait_for 300 "the intro did not show a frame at $1 ms" intro_reached "$1"; }

# The id of the window with exactly this title; empty when none.
window_by_title() { xdotool search --name "^$1\$" 2>/dev/null | head -1 || true; }
window_exists() { intro_alive && [ -n "$(window_by_title "$1")" ]; }
# Waits for the window with this title and sets window to its id.
wait_window() { # title
  wait_for 120 "the window '$1' did not appear" window_exists "$1"
  window=$(window_by_title "$1")
}
# SIZE+X+Y of a window's inside on the screen, as 1024x768+0+0.
window_place() {
  xdotool getwindowgeometry --shell "$1" 2>/dev/null |
    awk -F= '{ v[$1] = $2 } END { print v["WIDTH"] "x" v["HEIGHT"] "+" v["X"] "+" v["Y"] }'
}
# The window is shown and its inside is the whole screen (no frame, no desktop around it).
window_covers_screen() {
  xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' &&
    [ "$(window_place "$1")" = "$(xdpyinfo | awk '$1 == "dimensions:" { print $2 }')+0+0" ]
}
window_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }
window_in_state() { [ "$(window_state "$1")" = "$2" ]; }
active_window_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
program_ended() { ! kill -0 "$1" 2>/dev/null; }

# Sends Escape and waits for the program to end; sets took (ms from the program's reading of
# the key to the end of its shutdown, on its own clock) and code (its exit code).
# The key goes to the window that has the focus: under a window manager the program's
# window ($window) must have it first, which comes some time after the window is mapped.
escape_ends() { # pid [hold]: a quick tap, or the key held for 150 ms
  local pid=$1
  if [ -n "${window:-}" ] && [ -n "${WM_PID:-}" ] && kill -0 "$WM_PID" 2>/dev/null; then
    wait_for 120 "the program's window did not get the focus" active_window_is "$window"
  fi
  if [ "${2:-}" = hold ]; then
    xdotool keydown Escape
    sleep 0.15
    xdotool keyup Escape
  else
    xdotool key Escape
  fi
  wait_for 120 "the program did not end after Escape" program_ended "$pid"
  set +e
  wait "$pid"
  code=$?
  set -e
  took=$(awk '$2 == "key" && $3 == 1 && $4 == 1 { key = $1 } $2 == "stop" { stop = $1 }
    END { print (key && stop) ? stop - key : "none" }' "$trace")
}

# Escape ends the program in $pid within half a second of its own time, with exit code 0.
expect_escape_ends() { # label [hold]
  escape_ends "$pid" "${2:-}"
  pid=
  e2e_note "Escape $1: ended $took ms after the program read the key, exit code $code"
  [ "$code" = 0 ] || e2e_fail "exit code $code"
  [ "$took" != none ] || e2e_fail "the program did not report the key and its end"
  [ "$took" -le 500 ] || e2e_fail "Escape took $took ms"
}

# ---- Pictures ----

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
  local frame=$1 best=1 d
  shift
  for c in "$@"; do
    d=$(rmse "$frame" "$c")
    best=$(awk -v a="$best" -v b="$d" 'BEGIN { print (b < a) ? b : a }')
  done
  echo "$best"
}

# A screenshot of the running intro with the intro times of the frames it can show: from the
# frame before the last one shown when it began to the one after the last shown when it
# ended (frames are traced after they reach the screen, one at a time). Kept in shots.
shots=()
grab() { # name
  local name=$1 before after
  before=$(frames_shown)
  screenshot "$work/$name-screen.png"
  after=$(frames_shown)
  wait_for 120 "no frame shown after the screenshot $name" more_frames_than "$after"
  shots+=("$name:$(intro_time $((before > 1 ? before - 1 : 1))):$(intro_time $((after + 1)))")
}

# The screenshots in shots against the capture tool's frames of their intro times (its
# sound goes to $work/capture.wav): the picture above the text strip must match one of
# them, and the strip must hold the grey text.
# A ball bounces where its step overshoots a bound, cut there, so the balls' path depends
# on the frames' times: on a busy machine they drift a little from the capture's 60 even
# frames. Shots of the ball phase allow 0.09, which a wrecked or black picture (0.4 and
# more) is far above, and must differ from the picture without balls (the capture's frame
# at 24,000 ms) to tell that the balls are there at all.
step=20
ball_start=25000
verify_frames() {
  local list=24000 item name lo hi until=24000
  for item in "${shots[@]}"; do
    IFS=: read -r name lo hi <<<"$item"
    list="$list,$(seq $(((lo - step) / step * step)) "$step" $(((hi + 2 * step) / step * step)) | paste -sd, -)"
    [ "$hi" -gt "$until" ] && until=$hi
  done
  mkdir -p "$work/ref"
  "$build/tools/capture/invitro-capture" --wav "$work/capture.wav" --screenshot "$(tr , '\n' <<<"$list" | sort -un | paste -sd, -)" \
    --screenshot-dir "$work/ref" --until $((until + 1000)) 2>/dev/null
  for f in "$work"/ref/frame-*.png; do picture_part "$f" "$f"; done
  for item in "${shots[@]}"; do
    IFS=: read -r name lo hi <<<"$item"
    if [ "$lo" -gt "$ball_start" ]; then
      check_frame "$name" $(((lo - step) / step * step)) $(((hi + 2 * step) / step * step)) 0.09
      check_balls_shown "$name"
    else
      check_frame "$name" $(((lo - step) / step * step)) $(((hi + 2 * step) / step * step)) 0.06
    fi
  done
}

check_balls_shown() { # name
  local d
  d=$(rmse "$work/$1-picture.png" "$work/ref/frame-24000.png" || true) # compare fails on a difference
  e2e_note "$1: differs from the picture without balls by RMSE $d"
  awk -v d="$d" 'BEGIN { exit !(d > 0.03) }' || e2e_fail "$1: no balls on the screen"
}

check_frame() {
  local name=$1 from=$2 to=$3 limit=$4 d text refs=()
  for t in $(seq "$from" "$step" "$to"); do refs+=("$work/ref/frame-$t.png"); done
  screen_to_frame "$work/$name-screen.png" "$work/$name.png"
  picture_part "$work/$name.png" "$work/$name-picture.png"
  d=$(best_match "$work/$name-picture.png" "${refs[@]}")
  text=$(convert "$work/$name.png" -crop 640x40+0+440 +repage -fuzz 12% -fill white -opaque 'rgb(191,191,191)' \
    -fill black +opaque white -format '%[fx:mean]' info:)
  e2e_note "$name: screen $(identify -format '%wx%h' "$work/$name-screen.png"), closest capture frame of intro times $from..$to ms differs by RMSE $d (limit $limit), text covers $text of the bottom strip"
  awk -v t="$text" -v d="$d" -v l="$limit" 'BEGIN { exit !(t > 0.02 && d <= l) }' ||
    cp "$work/$name-screen.png" "${E2E_KEEP:-/tmp}/invitro-e2e-$name.png" 2>/dev/null || true
  awk -v t="$text" 'BEGIN { exit !(t > 0.02) }' || e2e_fail "$name: no scroll text in the bottom strip"
  awk -v d="$d" -v l="$limit" 'BEGIN { exit !(d <= l) }' || e2e_fail "$name: the screen does not show the intro's frame"
}

# The ERR trap of e2e_begin: names a failed command where it ends the script (set -e is on
# there; command substitutions run without it, and their failures are the caller's to judge).
e2e_failed() { # status command place
  case $- in *e*) echo "FAIL: status $1 from \"$2\" at $3" >&2 ;; esac
}
# A scratch folder in $work, removed at exit together with the program in $pid, another
# window's program in $other and the X server.
e2e_begin() { # name
  work=$(mktemp -d "/tmp/invitro-$1-XXXXXX")
  trap e2e_end EXIT
  # A command that fails outside a check ends the script: say which, and where.
  set -o errtrace
  trap 'e2e_failed $? "$BASH_COMMAND" "${BASH_SOURCE[0]##*/}:$LINENO"' ERR
}
e2e_end() {
  [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null || true
  [ -n "${other:-}" ] && kill "$other" 2>/dev/null || true
  xserver_stop
  [ -n "${E2E_KEEP_WORK:-}" ] || rm -rf "$work"
}
