#!/usr/bin/env bash
# The program-link switch in the simulate mode, shown on a private Xvfb with a private HOME:
# a program (a small X window) is linked to the mouse's second device profile, its window is
# made the active one (_NET_ACTIVE_WINDOW, as a window manager does), and the page follows.
#   profiles/tools/link_demo.sh <build dir> <output dir>
# writes <output dir>/link-before.png and link-after.png; the diagnostics go to link-demo.log.
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
home=$tmp/home
data="$home/Documents/Drovik Morv TZ814"
mkdir -p "$home/run" "$data" "$tmp/bin"
chmod 700 "$home/run"
cp "$build/bin/kavrel_test_xwindow" "$tmp/bin/arena"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_CONFIG_DIRS=$home/xdg XDG_RUNTIME_DIR=$home/run \
       KAVREL_POINTER_BACKEND=none QT_QPA_PLATFORM=xcb

start() { # the first start creates the profiles
  xvfb-run -a -s "-screen 0 1024x720x24" bash -c '"$0/bin/kavrel" --simulate --show & app=$!; sleep 4; kill $app; wait $app || true' "$build"
}
start
cp "$data/ms/profile1.config" "$data/ms/arena.config"
python3 - "$data/ms/msProfile.ini" "$tmp/bin/arena" <<'PY'
import sys
p, program = sys.argv[1], sys.argv[2]
s = open(p, newline='').read()
def put(s, section, key, value):
    head = '[' + section + ']\r\n'
    at = s.find(head)
    if at < 0:
        return s + head + key + '=' + value + '\r\n'
    end = s.find('\r\n[', at + len(head))
    end = len(s) if end < 0 else end + 2
    lines = [l for l in s[at + len(head):end].split('\r\n') if l and not l.startswith(key + '=')]
    lines.append(key + '=' + value)
    return s[:at] + head + '\r\n'.join(lines) + '\r\n' + s[end:]
s = put(s, 'PROFILEDEVICECOUNT', 'count', '2')
s = put(s, 'PROFILEDEVICENAME', '1', 'arena')
s = put(s, 'PROFILELIKEDEVICEEXE', '1', '1')
s = put(s, 'DEVICEPROCESS', '1', program)
open(p, 'w', newline='').write(s)
PY
KAVREL_DEBUG=1 xvfb-run -a -s "-screen 0 1024x720x24" bash -c '
  "$0/bin/kavrel" --simulate --show 2>"$1/link-demo.log" & app=$!
  coproc game { "$2"; }
  read -r gamewin <&"${game[0]}"
  for i in $(seq 100); do
    win=$(xdotool search --onlyvisible --name "^Drovik Morv TZ814$" 2>/dev/null | head -1) && [ -n "$win" ] && break
    sleep 0.1
  done
  sleep 3
  xprop -root -f _NET_ACTIVE_WINDOW 32x -set _NET_ACTIVE_WINDOW "$win"
  sleep 1
  import -window "$win" "$1/link-before.png"
  xprop -root -f _NET_ACTIVE_WINDOW 32x -set _NET_ACTIVE_WINDOW "$gamewin"
  sleep 1
  import -window "$win" "$1/link-after.png"
  kill $app; wait $app || true
  kill $game_PID 2>/dev/null || true
' "$build" "$out" "$tmp/bin/arena"
echo "wrote $out/link-before.png, $out/link-after.png"
