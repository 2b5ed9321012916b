#!/usr/bin/env bash
# kavrel with the three emulated devices live, on a private Xvfb:
#   1. CPU of one core (whole process and per thread) with the keyboard and the mouse pad in
#      their fastest animated lighting (mode 0 at speed 0: the column wave and the wave along
#      the pad's LEDs) and the window hidden in the tray;
#   2. resident memory once every device page and feature page has been shown.
#   bench/watch/live_devices.sh [build folder (default build/live)] [seconds (default 60)]
# The devices are plugged in after start-up, so the window is not woken and stays in the tray.
# The keyboard's lighting comes from its profile files (made on a first run, then edited here),
# the pad's from its own active record (set through the emulator).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/x11_bench.sh
build=${1:-build/live}
seconds=${2:-60}
bin=$build/bin
[[ -x $bin/kavrel && -x $bin/kavrel-devsim ]] || { echo "build kavrel and kavrel-devsim in $build first" >&2; exit 1; }
require_tools Xvfb xdotool

tmp=$(mktemp -d /tmp/kavrel-live-XXXXXX)
mkdir -m 700 "$tmp/run"
export HOME=$tmp XDG_RUNTIME_DIR=$tmp/run XDG_CONFIG_HOME=$tmp/config KAVREL_VHID_DIR=$tmp/vhid
mkdir -p "$KAVREL_VHID_DIR"
unset KAVREL_DEBUG
pid= sim=0
cleanup() {
  [[ -n $pid ]] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  [[ $sim == 1 ]] && { echo quit >&3 || true; exec 3>&-; }
  stop_private_xvfb
  rm -rf "$tmp"
}
trap cleanup EXIT

start_private_xvfb 75 "$tmp/xvfb.log"

# A first run without devices makes the profile files; the keyboard's then get mode 0, speed 0
# (bytes 1 and 3 of its lighting record: at 16 in ".led", at 16 + 512 in ".config").
"$bin/kavrel" > "$tmp/first.log" 2>&1 &
pid=$!
for _ in $(seq 100); do [[ -n $(find "$HOME" -path '*/kb/profile1.config' 2>/dev/null) ]] && break; sleep 0.1; done
sleep 1
kill -TERM "$pid"; wait "$pid" || true; pid=
poke() { printf "\\x$(printf %02x "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
found=0
while IFS= read -r f; do
  case $f in
    *.led) poke "$f" 17 0; poke "$f" 19 0; found=1 ;;
    *.config) poke "$f" 529 0; poke "$f" 531 0 ;;
  esac
done < <(find "$HOME" -path '*/kb/*' \( -name '*.led' -o -name '*.config' \))
[[ $found == 1 ]] || echo "note: no keyboard lighting profile was made; its lighting stays as loaded" >&2

exec 3> >(exec "$bin/kavrel-devsim" --dir "$KAVREL_VHID_DIR" --device keyboard --device mouse --device pad \
  --record-byte pad:1=0 --record-byte pad:3=0 --exit-on-eof > "$tmp/devsim.out")
sim=1
for d in keyboard mouse pad; do
  for _ in $(seq 100); do [[ -S $KAVREL_VHID_DIR/$d.sock ]] && break; sleep 0.05; done
  echo "unplug $d" >&3
done
"$bin/kavrel" > "$tmp/kavrel.log" 2>&1 &
pid=$!
sleep 2
for d in keyboard mouse pad; do echo "plug $d" >&3; done
sleep 4 # detection, the profile selections and the full reads settle

switches() { thread_counters "$pid"; }
cpu() { process_cpu "$pid"; }
hz=$(getconf CLK_TCK)

s0=$(switches); c0=$(cpu); t0=$(date +%s.%N)
sleep "$seconds"
s1=$(switches); c1=$(cpu); t1=$(date +%s.%N)
echo "kavrel with the emulated keyboard, mouse and mouse pad attached, window in the tray, $seconds s"
awk -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$hz" '
  NR == FNR { before[$1] = $3; cbefore[$1] = $4; next }
  { id = $1; d = $3 - (id in before ? before[id] : 0); per[$2] += d; total += d
    cpu[$2] += $4 - (id in cbefore ? cbefore[id] : 0) }
  END {
    el = t1 - t0
    printf "CPU: %.3f %% of one core (target below 5 %%)\n", (c1 - c0) / hz / el * 100
    printf "wake-ups: %.1f per second\n", total / el
    printf "  %-16s %10s %12s\n", "thread", "wake-ups/s", "CPU % core"
    for (n in per) printf "  %-16s %10.1f %12.3f\n", n, per[n] / el, cpu[n] / hz / el * 100
  }' <(echo "$s0") <(echo "$s1")
frames() {
  echo "dump $tmp/dump.json" >&3
  for _ in $(seq 50); do [[ -s $tmp/dump.json ]] && break; sleep 0.1; done
  sleep 0.2
  grep -o '"lightingFrames": [0-9]*' "$tmp/dump.json" | awk '{printf "%s ", $2}'
}
echo "lighting frames sent since start (keyboard, mouse, pad): $(frames)"

# 2. Every page once, through the tray icon's window: wake it with a second start, then click
# the device tabs and each device's feature tabs (layout units at 100 %).
"$bin/kavrel" --show > /dev/null 2>&1 || true
wid=
for _ in $(seq 100); do
  wid=$(xdotool search --onlyvisible --name '^Drovik Morv TZ814$' 2>/dev/null | head -1) && [[ -n $wid ]] && break
  sleep 0.1
done
[[ -n $wid ]] || { echo "the window did not come up; resident memory not measured" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$wid")"
sleep 1
printf "resident memory with the window shown on its first page: %.1f MB\n" \
  "$(echo "$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status") / 1024" | bc -l)"
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; sleep 0.6; }
click 86 80                                      # keyboard
for x in 80 190 300; do click "$x" 134; done    # lighting, macros, keys
click 234 80                                     # mouse
for x in 72 166 260 354 448; do click "$x" 134; done # keys, performance, lighting, macros, recoil
click 382 80                                     # mouse pad
xdotool mousemove 0 0
sleep 1
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
printf "resident memory after every page was shown: %.1f MB (peak %.1f MB; target below 50 MB)\n" \
  "$(echo "$rss / 1024" | bc -l)" "$(echo "$hwm / 1024" | bc -l)"

# With KAVREL_BENCH_SMAPS set: where the resident memory is, by mapping (libraries, fonts and
# images mapped from files, the heap and anonymous memory), largest first.
if [[ -n ${KAVREL_BENCH_SMAPS:-} ]]; then
  # Anonymous (heap, thread arenas and stacks, large images) against pages of mapped files
  # (libraries, fonts; shared: the window's image shared with the X server).
  grep -E '^(RssAnon|RssFile|RssShmem):' "/proc/$pid/status" | awk '{printf "  %s %d kB", $1, $2} END {print ""}'
  echo "resident memory by mapping (kB, largest first):"
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : "[anonymous]"; sub(/.*\//, "", name); next }
    /^Rss:/ { rss[name] += $2 }
    END { for (n in rss) if (rss[n] >= 100) printf "  %8d  %s\n", rss[n], n }' "/proc/$pid/smaps" | sort -rn | head -60
fi
