#!/usr/bin/env bash
# Retakes every picture of this folder on a private Xvfb: the main window in the three interface
# languages (with the emulated devices), and the small windows through kavrel_ui_screenshots.
#   docs/screenshots/retake.sh [build folder (default build/dev)]
# Needs kavrel, kavrel-devsim and kavrel_ui_screenshots built in that folder, and a font with
# CJK glyphs (scripts/install-deps.sh installs one).
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib/x11_bench.sh
build=${1:-build/dev}
out=docs/screenshots
require_tools Xvfb xdotool import fc-list
[[ -n $(fc-list :lang=zh family) ]] || { echo "no font with CJK glyphs is installed" >&2; exit 1; }

tmp=$(mktemp -d /tmp/kavrel-shots-XXXXXX)
pid=
cleanup() {
  [[ -n $pid ]] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
  stop_private_xvfb
  rm -rf "$tmp"
}
trap cleanup EXIT
start_private_xvfb 80

# main window: LANGUAGE of main.ini (0, 1, 2) -> picture
shot() {
  local language=$1 file=$2; shift 2
  rm -rf "$tmp/home"; mkdir -p "$tmp/home/run" "$tmp/home/Documents/Drovik Morv TZ814"; chmod 700 "$tmp/home/run"
  printf '[SKINIMAGE]\nLANGUAGE=%s\n' "$language" > "$tmp/home/Documents/Drovik Morv TZ814/main.ini"
  HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/home/run XDG_CONFIG_HOME=$tmp/home/config XDG_CONFIG_DIRS=$tmp/home/xdg \
    "$build/bin/kavrel" "$@" > "$tmp/kavrel.log" 2>&1 &
  pid=$!
  local wid=
  for _ in $(seq 200); do
    wid=$(xdotool search --onlyvisible --name '^Drovik Morv TZ814$' 2>/dev/null | head -1) && [[ -n $wid ]] && break
    sleep 0.05
  done
  [[ -n $wid ]] || { echo "the window did not appear" >&2; cat "$tmp/kavrel.log" >&2; exit 1; }
  sleep 3   # detection, the profile selection and the full reads settle
  # The last device found brings its own tab forward: every picture shows the mouse's.
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove $((X + 234)) $((Y + 80)) click 1 mousemove 0 0
  sleep 0.5
  import -window "$wid" "$out/$file"
  echo "wrote $out/$file"
  kill -TERM "$pid"; wait "$pid" || true; pid=
}
shot 0 simulate.png --simulate
shot 0 main-en.png --simulate=mouse,keyboard,pad
shot 1 main-cn.png --simulate=mouse,keyboard,pad
shot 2 main-tw.png --simulate=mouse,keyboard,pad

# the small windows, per language
for lang in en cn sn; do
  suffix=$lang; [[ $lang == sn ]] && suffix=tw
  "$build/bin/kavrel_ui_screenshots" "$tmp/ui-$lang" 96 "$lang" > /dev/null
  for f in msgbox palette skin-chooser about; do
    cp "$tmp/ui-$lang/$f.png" "$out/$f-$suffix.png"
    echo "wrote $out/$f-$suffix.png"
  done
done
