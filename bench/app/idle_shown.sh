#!/usr/bin/env bash
# Idle cost of kavrel with its window shown on a real X server (Xvfb) while nothing changes:
# wake-ups per second (voluntary + nonvoluntary context switches of every thread, from /proc)
# and CPU of one core, per thread and in total, in four states:
#   1. shown, no device (kavrel --show)
#   2. shown, the emulated mouse attached (kavrel --simulate --show)
#   3. minimised, no device
#   4. minimised, the emulated mouse attached
# Minimising goes through the caption's minimise button, clicked with XTEST.
#   bench/app/idle_shown.sh [build folder (default build/app)] [seconds per state (default 30)]
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/x11_bench.sh
build=${1:-build/app}
seconds=${2:-30}
bin=$build/bin
[[ -x $bin/kavrel && -x $bin/kavrel-devsim ]] || { echo "build kavrel and kavrel-devsim in $build first" >&2; exit 1; }
require_tools Xvfb xdotool

tmp=$(mktemp -d /tmp/kavrel-shown-XXXXXX)
pid=
cleanup() {
  [[ -n $pid ]] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  stop_private_xvfb
  rm -rf "$tmp"
}
trap cleanup EXIT

start_private_xvfb 70 "$tmp/xvfb.log"
unset KAVREL_DEBUG

switches() { thread_counters "$pid"; }
cpu() { process_cpu "$pid"; }
hz=$(getconf CLK_TCK)

measure() {
  local what=$1 s0 s1 c0 c1 t0 t1
  s0=$(switches); c0=$(cpu); t0=$(date +%s.%N)
  sleep "$seconds"
  s1=$(switches); c1=$(cpu); t1=$(date +%s.%N)
  echo "$what, $seconds s"
  awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" '
    NR == FNR { before[$1] = $3; cbefore[$1] = $4; next }
    { id = $1; d = $3 - (id in before ? before[id] : 0); per[$2] += d; total += d
      cpu[$2] += $4 - (id in cbefore ? cbefore[id] : 0) }
    END {
      el = t1 - t0
      printf "  CPU: %.4f %% of one core, wake-ups: %.2f per second\n", (c1 - c0) / hz / el * 100, total / el
      for (n in per) if (per[n] > 0 || cpu[n] > 0)
        printf "    %-18s %8.2f /s %10.4f %%\n", n, per[n] / el, cpu[n] / hz / el * 100
    }' <(echo "$s0") <(echo "$s1")
}

# Starts kavrel with a fresh home and waits until its window is mapped.
start() {
  rm -rf "$tmp/home"; mkdir -p "$tmp/home/run"; chmod 700 "$tmp/home/run"
  HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/home/run XDG_CONFIG_HOME=$tmp/home/config \
    "$bin/kavrel" "$@" > "$tmp/kavrel.log" 2>&1 &
  pid=$!
  for _ in $(seq 200); do
    wid=$(xdotool search --onlyvisible --name '^Drovik Morv TZ814$' 2>/dev/null | head -1) && [[ -n $wid ]] && break
    sleep 0.05
  done
  [[ -n ${wid:-} ]] || { echo "the window did not appear" >&2; cat "$tmp/kavrel.log" >&2; exit 1; }
  sleep 4   # start-up, detection, the profile selection and the full reads settle
}

stop() { kill -TERM "$pid"; wait "$pid" || true; pid=; }

# The caption's minimise button: 32 px wide, left of the close button, 10 px from the right edge.
minimise() {
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove $((X + WIDTH - 10 - 32 - 2 - 16)) $((Y + 25)) click 1 mousemove 0 0
  sleep 2
}

echo "kavrel idle, window on Xvfb $DISPLAY (no window manager), nothing changing"
start --show
measure "shown, no device"
minimise
measure "minimised, no device"
stop
start --simulate --show
measure "shown, emulated mouse attached"
minimise
measure "minimised, emulated mouse attached"
stop
