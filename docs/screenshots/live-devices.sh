#!/usr/bin/env bash
# Takes the pictures of the keyboard and mouse-pad pages with the emulated devices connected, on
# a private Xvfb: live-keyboard.png (RGB keyboard), live-keyboard-mono.png (single-colour
# keyboard), live-pad.png.
#   docs/screenshots/live-devices.sh [build folder (default build/live)]
# Needs kavrel and kavrel-devsim built in that folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/x11_bench.sh
build=${1:-build/live}
out=docs/screenshots
require_tools Xvfb xdotool import

tmp=$(mktemp -d /tmp/kavrel-live-shots-XXXXXX)
pid=
cleanup() {
  [[ -n $pid ]] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  stop_private_xvfb
  rm -rf "$tmp"
}
trap cleanup EXIT
start_private_xvfb 85

# devices -> picture of the device tab at x (layout units from the window's left edge), then
# of its feature tab at x when one is given
shot() {
  local devices=$1 file=$2 tabx=$3 featurex=${4:-}
  rm -rf "$tmp/home"; mkdir -p "$tmp/home/run"; chmod 700 "$tmp/home/run"
  HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/home/run XDG_CONFIG_HOME=$tmp/home/config XDG_CONFIG_DIRS=$tmp/home/xdg \
    "$build/bin/kavrel" --simulate="$devices" > "$tmp/kavrel.log" 2>&1 &
  pid=$!
  local wid=
  for _ in $(seq 200); do
    wid=$(xdotool search --onlyvisible --name '^Drovik Morv TZ814$' 2>/dev/null | head -1) && [[ -n $wid ]] && break
    sleep 0.05
  done
  [[ -n $wid ]] || { echo "the window did not appear" >&2; cat "$tmp/kavrel.log" >&2; exit 1; }
  sleep 3   # detection and the full reads settle
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove $((X + tabx)) $((Y + 80)) click 1 mousemove 0 0
  [[ -n $featurex ]] && { sleep 0.3; xdotool mousemove $((X + featurex)) $((Y + 134)) click 1 mousemove 0 0; }
  sleep 0.7
  import -window "$wid" "$out/$file"
  echo "wrote $out/$file"
  kill -TERM "$pid"; wait "$pid" || true; pid=
}
shot mouse,keyboard,pad live-keyboard.png 86 300      # its keys as read from the keyboard
shot keyboard-mono,pad live-keyboard-mono.png 86       # its lighting page
shot mouse,keyboard,pad live-pad.png 382
