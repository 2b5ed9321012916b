#!/usr/bin/env bash
# CPU of the whole program animating an emulated RGB keyboard in the fastest mode (column wave,
# speed 0) with the window hidden in the tray, and the emulator's own CPU apart; also the frames
# the keyboard received per second. The emulator runs with the USB timing of a full-speed device
# (1 ms per report; KAVREL_BENCH_USB_MS=0 turns it off).
#   bench/lighting/keyboard_cpu.sh [build folder (default build/light)] [seconds (default 30)]
# A first start writes the profile files; their keyboard lighting is then set to mode 0, speed 0
# and the program started again. The keyboard is plugged in after start-up, so the window is not
# woken and stays in the tray.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/light}
seconds=${2:-30}
bin=$build/bin
[[ -x $bin/kavrel && -x $bin/kavrel-devsim ]] || { echo "build kavrel and kavrel-devsim in $build first" >&2; exit 1; }

tmp=$(mktemp -d /tmp/kavrel-kbcpu-XXXXXX)
mkdir -m 700 "$tmp/run"
export HOME=$tmp XDG_RUNTIME_DIR=$tmp/run XDG_CONFIG_HOME=$tmp/config QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
export KAVREL_VHID_DIR=$tmp/vhid
mkdir -p "$KAVREL_VHID_DIR"
unset KAVREL_DEBUG KAVREL_DEVSIM_SHOW_FRAMES

pid=
cleanup() {
  [[ -n $pid ]] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  echo quit >&3 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# First start: the program writes its profile files.
"$bin/kavrel" > "$tmp/first.log" 2>&1 &
pid=$!
sleep 3
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=
# Keyboard lighting files (16-byte header, then the record): mode 0, speed 0.
found=0
while IFS= read -r -d '' f; do
  [[ $(stat -c %s "$f") -eq $((16 + 1958)) ]] || continue
  printf '\x00' | dd of="$f" bs=1 seek=17 conv=notrunc status=none
  printf '\x00' | dd of="$f" bs=1 seek=19 conv=notrunc status=none
  found=$((found + 1))
done < <(find "$HOME" -iname '*.led' -print0)
[[ $found -gt 0 ]] || { echo "no keyboard lighting file was written" >&2; exit 1; }

exec 3> >(exec "$bin/kavrel-devsim" --dir "$KAVREL_VHID_DIR" --device keyboard --usb-interval-ms "${KAVREL_BENCH_USB_MS:-1}" --exit-on-eof > "$tmp/devsim.out")
for _ in $(seq 100); do [[ -S $KAVREL_VHID_DIR/keyboard.sock ]] && break; sleep 0.05; done
sim=$(pgrep -n -f "kavrel-devsim --dir $KAVREL_VHID_DIR")
echo "unplug keyboard" >&3
"$bin/kavrel" > "$tmp/kavrel.log" 2>&1 &
pid=$!
sleep 2
echo "plug keyboard" >&3
sleep 5 # detection, the reads and the first frames settle

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
frames() {
  echo "dump $tmp/dump.json" >&3
  for _ in $(seq 100); do [[ -s $tmp/dump.json ]] && break; sleep 0.02; done
  sleep 0.2
  grep -o '"lightingFrames": [0-9]*' "$tmp/dump.json" | head -1 | awk '{print $2}'
  rm -f "$tmp/dump.json"
}
f0=$(frames); p0=$(ticks "$pid"); s0=$(ticks "$sim"); t0=$(date +%s.%N)
sleep "$seconds"
p1=$(ticks "$pid"); s1=$(ticks "$sim"); t1=$(date +%s.%N); f1=$(frames)
hz=$(getconf CLK_TCK)
awk -v p0="$p0" -v p1="$p1" -v s0="$s0" -v s1="$s1" -v t0="$t0" -v t1="$t1" -v hz="$hz" -v f0="$f0" -v f1="$f1" -v s="$seconds" 'BEGIN {
  el = t1 - t0
  printf "kavrel animating the emulated RGB keyboard (mode 0, speed 0), window in the tray, %d s\n", s
  printf "program CPU:  %.2f %% of one core\n", (p1 - p0) / hz / el * 100
  printf "emulator CPU: %.2f %% of one core\n", (s1 - s0) / hz / el * 100
  printf "frames:       %.1f per second\n", (f1 - f0) / el
}'
