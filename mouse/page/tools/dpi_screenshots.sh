#!/usr/bin/env bash
# Screenshots of the mouse's performance page: kavrel --simulate under a private Xvfb, with a
# private HOME and configuration (nothing of the user's desktop is read or changed), the
# performance tab clicked with xdotool, the window captured with ImageMagick.
#   mouse/page/tools/dpi_screenshots.sh <build dir> <output dir>
# writes <output dir>/dpi-en.png and dpi-cn.png.
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

shoot() { # language-store-value file-name
  local home=$tmp/$2
  mkdir -p "$home/run" "$home/xdg/Drovik Morv TZ814"
  chmod 700 "$home/run"
  printf '[SOFTWARE\\Drovik Morv TZ814]\r\nLANGUAGE=%s\r\n' "$1" >"$home/xdg/Drovik Morv TZ814/machine.ini"
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_CONFIG_DIRS=$home/xdg XDG_RUNTIME_DIR=$home/run \
  KAVREL_POINTER_BACKEND=none QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1024x720x24" bash -c '
    "$0/bin/kavrel" --simulate --show & app=$!
    for i in $(seq 100); do
      win=$(xdotool search --name "Drovik Morv TZ814" 2>/dev/null | head -1) && [ -n "$win" ] && break
      sleep 0.1
    done
    sleep 3   # the emulated mouse is found, its profile applied and read back
    eval "$(xdotool getwindowgeometry --shell "$win")"
    # The performance tab: second feature tab of the mouse panel.
    xdotool mousemove $((X + 16 + 1 + 12 + 88 + 6 + 44)) $((Y + 108 + 8 + 18)) click 1
    xdotool mousemove $((X + 790)) $((Y + 560))
    sleep 1
    import -window "$win" "$1"
    kill $app; wait $app || true
  ' "$build" "$out/$2.png"
  echo "wrote $out/$2.png"
}

shoot 1010 dpi-en
shoot 2020 dpi-cn
