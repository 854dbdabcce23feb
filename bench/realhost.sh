#!/usr/bin/env bash
# Figures of the real host as a viewer's machine feels them, side by side with a plain SDL2
# program doing the intro's frame work (bench/peer/peer.c, built here), in one run on a
# private Xvfb with openbox and Mesa's software OpenGL (as in a virtual machine or without
# GPU drivers), so that they compare across machines:
#   the intro's drawer, lead-in CPU, ball-phase CPU and frame rate at 1920 x 1080, frame
#   rate at 3840 x 2160 (there also beside the peer scaling smoothly: by default SDL scales
#   by nearest neighbour, which costs a software GL less per pixel than any smooth look),
#   at both sizes the intro drawing over the software GL as well (INVITRO_PICTURE), resident
#   memory, exec -> first black frame, Escape -> exit, frame pacing on an idle and on a busy
#   machine (every core kept busy by other processes).
# The intro's frame times come from its host trace (INVITRO_HOST_TRACE), the peer's from its
# own. Usage: bench/realhost.sh [build-dir] [runs of the lead-in's and of the start/exit
# measurement, default 7]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
runs=${2:-7}
bash "$src/scripts/setup.sh" >/dev/null || exit 1
cmake --build "$build" --target invitro >/dev/null
. "$src/tests/e2e/lib/xserver.sh"

e2e_begin realhost
hogs=()
trap 'for h in "${hogs[@]}"; do kill "$h" 2>/dev/null || true; done; e2e_end' EXIT
peer="$work/peer"
cc -O2 -o "$peer" "$src/bench/peer/peer.c" $(pkg-config --cflags --libs sdl2) ||
  e2e_fail "the peer program did not build"
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
ticks=$(getconf CLK_TCK)

# The monotonic clock in microseconds, as the traces have it, read by a program of its own
# that loads no library but the C library (the peer loads SDL's, some milliseconds).
clock="$work/monotonic-us"
printf '%s\n' '#include <stdio.h>' '#include <time.h>' \
  'int main(void) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t);' \
  '  printf("%lld\n", (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000); return 0; }' |
  cc -O2 -x c -o "$clock" - || e2e_fail "the clock program did not build"
now_us() { "$clock"; }
# The machine's own cost of what a lead-in must do at the least: a program that only waits
# for each next millisecond for SECONDS, then prints the per cent of a core it used. On a
# virtual machine a thousand wake-ups a second cost a few per cent by themselves.
floor="$work/millisecond-waits"
printf '%s\n' '#include <stdio.h>' '#include <stdlib.h>' '#include <time.h>' \
  'static double s(clockid_t c) { struct timespec t; clock_gettime(c, &t);' \
  '  return t.tv_sec + t.tv_nsec / 1e9; }' \
  'int main(int argc, char **argv) { double end = s(CLOCK_MONOTONIC) + atof(argv[1]);' \
  '  double cpu = s(CLOCK_PROCESS_CPUTIME_ID), from = s(CLOCK_MONOTONIC);' \
  '  for (;;) { struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t);' \
  '    if (t.tv_sec + t.tv_nsec / 1e9 >= end) break;' \
  '    t.tv_nsec = (t.tv_nsec / 1000000 + 1) * 1000000;' \
  '    if (t.tv_nsec >= 1000000000) { t.tv_sec++; t.tv_nsec -= 1000000000; }' \
  '    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, NULL); }' \
  '  printf("%.2f\n", 100 * (s(CLOCK_PROCESS_CPUTIME_ID) - cpu) / (s(CLOCK_MONOTONIC) - from));' \
  '  return 0; }' |
  cc -O2 -x c -o "$floor" - || e2e_fail "the millisecond-waits program did not build"
# The nanoseconds each thread of a process has been on a CPU, as "thread nanoseconds" lines.
thread_ns() { for t in /proc/"$1"/task/*; do echo "${t##*/} $(awk '{ print $1 }' "$t/schedstat")"; done; }
# Per cent of one core that a process used over SECONDS, from the scheduler's nanoseconds
# (the clock ticks of cpu_over move in steps of 0.2 % over 5 s): the threads it had all along.
cpu_exact() { # pid seconds
  thread_ns "$1" >"$work/ns.before"
  sleep "$2"
  thread_ns "$1" | awk -v t="$2" 'NR == FNR { was[$1] = $2; next }
    $1 in was { ns += $2 - was[$1] } END { printf "%.2f", ns / 1e7 / t }' "$work/ns.before" -
}
# CPU time of a process in clock ticks (user, system).
cpu_ticks() { awk '{ print $14, $15 }' "/proc/$1/stat"; }
# Per cent of one core that a process used over SECONDS, as "total user system".
cpu_over() { # pid seconds
  local u0 s0 u1 s1
  read -r u0 s0 < <(cpu_ticks "$1")
  sleep "$2"
  read -r u1 s1 < <(cpu_ticks "$1")
  awk -v du=$((u1 - u0)) -v ds=$((s1 - s0)) -v t="$2" -v hz="$ticks" 'BEGIN {
    printf "%.1f %.1f %.1f", 100 * (du + ds) / hz / t, 100 * du / hz / t, 100 * ds / hz / t }'
}
# Sends Escape (pressed and released) to a window as the X server gives it to the window's
# program; prints the monotonic clock in microseconds when it went out.
send_escape="$work/send-escape"
printf '%s\n' '#include <X11/Xlib.h>' '#include <X11/keysym.h>' '#include <stdio.h>' \
  '#include <stdlib.h>' '#include <time.h>' \
  'int main(int argc, char **argv) { Display *d = XOpenDisplay(NULL); if (!d) return 1;' \
  '  Window w = strtoul(argv[1], NULL, 0); XKeyEvent e = {0}; e.display = d; e.window = w;' \
  '  e.root = DefaultRootWindow(d); e.same_screen = True;' \
  '  e.keycode = XKeysymToKeycode(d, XK_Escape); XSync(d, False);' \
  '  struct timespec t; clock_gettime(CLOCK_MONOTONIC, &t); e.type = KeyPress;' \
  '  XSendEvent(d, w, True, KeyPressMask, (XEvent *)&e); XFlush(d); e.type = KeyRelease;' \
  '  XSendEvent(d, w, True, KeyReleaseMask, (XEvent *)&e); XSync(d, False);' \
  '  printf("%lld\n", (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000); return 0; }' |
  cc -O2 -x c -o "$send_escape" - $(pkg-config --cflags --libs x11) ||
  e2e_fail "the Escape sender did not build"
rss_mb() { awk '$1 == "VmRSS:" { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }
# Frame rate and the spread of the intervals between presents in a trace (field 5 for the
# intro, 5 for the peer: microseconds) from FROM_US on for SECONDS.
pacing() { # trace from_us seconds
  awk -v from="$2" -v to="$(($2 + $3 * 1000000))" '$2 == "frame" && $5 >= from && $5 <= to {
      if (last) print ($5 - last) / 1000
      last = $5 }' "$1" | sort -n | awk '{ g[NR] = $1; sum += $1; if ($1 > 25) late++ }
    END {
      if (NR < 2) { print "no frames"; exit }
      printf "%.1f fps, intervals ms: median %.1f, 5%% %.1f, 95%% %.1f, max %.1f, %.1f%% over 25 ms",
        1000 * NR / sum, g[int(NR / 2) + 1], g[int(NR * 0.05) + 1], g[int(NR * 0.95) + 1],
        g[NR], 100 * late / NR }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : "none" }'; }
trace_ms() { awk -v what="$2" '$2 == what { print $1; exit }' "$1"; }

# The intro started through the stamp: sets pid and trace, the start time in $work/NAME.exec.
run_intro() { # name [VAR=value…]
  local name=$1
  shift
  trace="$work/$name.trace"
  : >"$trace"
  env INVITRO_HOST_TRACE="$trace" "$@" "$peer" --exec "$work/$name.exec" "$build/invitro" \
    2>"$work/$name.stderr" &
  pid=$!
}
intro_frames_since() { # us
  awk -v from="$1" '$2 == "frame" && $5 >= from { n++ } END { print n + 0 }' "$trace"
}
busy_start() {
  local i
  for i in $(seq "$(nproc)"); do
    (while :; do :; done) &
    hogs+=($!)
  done
}
busy_stop() {
  for h in "${hogs[@]}"; do kill "$h" 2>/dev/null || true; done
  hogs=()
}

# Five seconds of a running program, with the cores kept busy when asked: its CPU, resident
# memory and the pacing of the frames its trace shows, into m_cpu, m_rss, m_pacing.
measure_running() { # pid trace busy?
  [ "$3" = busy ] && busy_start && sleep 1
  local from
  from=$(now_us)
  m_cpu=$(cpu_over "$1" 5)
  m_rss=$(rss_mb "$1")
  m_pacing=$(pacing "$2" "$from" 5)
  busy_stop
}

# The peer on the screen of the moment, into peer_lead, peer_cpu, peer_rss, peer_pacing. SDL
# scales its picture by nearest neighbour unless told to scale smoothly (quality linear),
# which the intro's look does across the edges of its pixels.
run_peer() { # label busy? [quality]
  local peer_trace="$work/peer-$1.trace"
  SDL_RENDER_SCALE_QUALITY="${3:-nearest}" "$peer" 8500 12000 "$peer_trace" &
  other=$!
  sleep 2
  peer_lead=$(cpu_exact "$other" 5)
  sleep 3
  measure_running "$other" "$peer_trace" "${2:-}"
  peer_cpu=$m_cpu peer_rss=$m_rss peer_pacing=$m_pacing
  wait "$other" || true
  other=
}

# The intro's ball phase with its picture drawn over OpenGL even though the GL draws on
# the CPU (the host's choice here is the window's surface), into gl_cpu and gl_pacing.
measure_intro_over_gl() { # label
  run_intro "screen-$1-opengl" INVITRO_PICTURE=opengl
  wait_intro_time 27000
  measure_running "$pid" "$trace" ""
  gl_cpu=$m_cpu gl_pacing=$m_pacing
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

# One screen size: the intro through its lead-in into the ball phase (and, asked for, the
# intro over OpenGL), then the peer (and, asked for, the peer scaling smoothly, into
# smooth_cpu and smooth_pacing).
measure_screen() { # size label busy? [smooth] [opengl]
  xserver_start "$1"
  run_intro "screen-$2"
  wait_intro_time 27000
  measure_running "$pid" "$trace" "${3:-}"
  ball_cpu=$m_cpu ball_rss=$m_rss ball_pacing=$m_pacing
  picture=$(awk '$2 == "picture" { print $3 }' "$trace")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  [ "${5:-}" = opengl ] && measure_intro_over_gl "$2"
  if [ "${4:-}" = smooth ]; then
    run_peer "$2-smooth" "${3:-}" linear
    smooth_cpu=$peer_cpu smooth_pacing=$peer_pacing
  fi
  run_peer "$2" "${3:-}"
  xserver_stop
}

report() { # what intro peer
  printf '%-34s %-36s %s\n' "$1" "$2" "$3"
}
cpu_text() { awk '{ printf "%s %% (user %s, system %s)", $1, $2, $3 }' <<<"$1"; }

echo "invitro $(git -C "$src" rev-parse --short HEAD 2>/dev/null || echo '?') on $(nproc) cores ($(
  lscpu | sed -n 's/^Model name: *//p'))"
report "" "invitro" "peer"

measure_screen 1920x1080 1080 "" "" opengl
report "picture drawn by" "$picture" ""
peer_lead_1080=$peer_lead
report "ball phase CPU, 1920x1080" "$(cpu_text "$ball_cpu")" "$(cpu_text "$peer_cpu")"
report "  the intro over OpenGL" "$(cpu_text "$gl_cpu")" ""
report "" "$gl_pacing" ""
report "resident memory, ball phase" "$ball_rss MB" "$peer_rss MB"
report "pacing 1920x1080, idle" "$ball_pacing" ""
report "" "" "$peer_pacing"

measure_screen 1920x1080 busy busy
report "pacing 1920x1080, busy" "$ball_pacing" ""
report "" "" "$peer_pacing"
report "ball phase CPU, busy" "$(cpu_text "$ball_cpu")" "$(cpu_text "$peer_cpu")"

measure_screen 3840x2160 2160 "" smooth opengl
report "ball phase 3840x2160" "$ball_pacing" ""
report "" "" "$peer_pacing"
report "ball phase CPU, 3840x2160" "$(cpu_text "$ball_cpu")" "$(cpu_text "$peer_cpu")"
report "  the intro over OpenGL" "$gl_pacing" ""
report "" "$(cpu_text "$gl_cpu")" ""
report "  the peer scaling smoothly" "" "$smooth_pacing"
report "" "" "$(cpu_text "$smooth_cpu")"

# The lead-in as a viewer runs it (no host trace: its line for each audio buffer costs a
# few tenths of a per cent here), over several runs, each beside the bare millisecond waits.
window_of() { xdotool search --onlyvisible --pid "$1" >/dev/null 2>&1; }
xserver_start 1920x1080
leads=() floors=() owns=()
for i in $(seq "$runs"); do
  "$build/invitro" 2>"$work/lead-$i.stderr" &
  pid=$!
  wait_for 120 "the intro did not show its window" window_of "$pid"
  sleep 1
  "$floor" 5 >"$work/floor" &
  waits=$!
  leads+=("$(cpu_exact "$pid" 5)")
  wait "$waits"
  floors+=("$(cat "$work/floor")")
  owns+=("$(awk -v a="${leads[-1]}" -v b="${floors[-1]}" 'BEGIN { printf "%.2f", a - b }')")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
done
xserver_stop
report "lead-in CPU, % of one core" "median $(printf '%s\n' "${leads[@]}" | median) of ${leads[*]}" \
  "$peer_lead_1080 (one run)"
report "  waits for each millisecond alone" "median $(printf '%s\n' "${floors[@]}" | median) of ${floors[*]}" ""
report "  the intro above them" "median $(printf '%s\n' "${owns[@]}" | median) of ${owns[*]}" ""

# Start and end: exec to the first black frame (the window shown), Escape to the end of the
# process, over several runs in the lead-in.
xserver_start 1920x1080
starts=() exits=() inside=() noticed=()
for i in $(seq "$runs"); do
  run_intro "start-$i"
  wait_for 120 "the intro did not show its window" grep -q ' window 1' "$trace"
  sleep 0.5
  sent=$("$send_escape" "$(window_by_title "Zorvanta 5000 Invitro")") ||
    e2e_fail "Escape could not be sent"
  wait "$pid" || e2e_fail "the intro's exit code was $?"
  ended=$(now_us)
  pid=
  exec_us=$(cat "$work/start-$i.exec")
  shown=$(trace_ms "$trace" window)
  key=$(awk '$2 == "key" && $3 == 1 && $4 == 1 { print $1; exit }' "$trace")
  read_us=$(awk '$2 == "key" && $3 == 1 && $4 == 1 { print $5; exit }' "$trace")
  stop=$(trace_ms "$trace" stop)
  starts+=($((shown - exec_us / 1000)))
  exits+=($((ended / 1000 - key)))
  inside+=($((stop - key)))
  noticed+=("$(awk -v us=$((read_us - sent)) 'BEGIN { printf "%.2f", us / 1000 }')")
done
xserver_stop
report "exec -> first black frame, ms" "median $(printf '%s\n' "${starts[@]}" | median) of ${starts[*]}" ""
report "Escape sent -> read, lead-in, ms" "median $(printf '%s\n' "${noticed[@]}" | median) of ${noticed[*]}" ""
report "Escape -> exit, ms" "median $(printf '%s\n' "${exits[@]}" | median) of ${exits[*]}" ""
report "  of which key -> host stopped" "median $(printf '%s\n' "${inside[@]}" | median)" ""
