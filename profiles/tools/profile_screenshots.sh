#!/usr/bin/env bash
# Screenshots of the profile operations and link panels: kavrel --simulate under a private Xvfb
# with a private HOME (nothing of the user's desktop is read or changed). A first start creates
# the profiles; the mouse's device profile is then linked to a program in the catalogue, and the
# second start opens the mouse's profile panel with the spread button (clicked with xdotool).
#   profiles/tools/profile_screenshots.sh <build dir> <output dir>
# writes <output dir>/profiles-en.png, profiles-cn.png and profiles-tw.png.
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

shoot() { # main.ini LANGUAGE, file name
  local home=$tmp/$2 data
  data="$home/Documents/Drovik Morv TZ814"
  mkdir -p "$home/run" "$data"
  chmod 700 "$home/run"
  printf '[SKINIMAGE]\r\nLANGUAGE=%s\r\n' "$1" >"$data/main.ini"
  run() { # seconds to wait, then the optional clicks
    HOME=$home XDG_CONFIG_HOME=$home/config XDG_CONFIG_DIRS=$home/xdg XDG_RUNTIME_DIR=$home/run \
    KAVREL_POINTER_BACKEND=none QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1024x720x24" bash -c '
      "$0/bin/kavrel" --simulate --show & app=$!
      for i in $(seq 100); do
        win=$(xdotool search --onlyvisible --name "^Drovik Morv TZ814$" 2>/dev/null | head -1) && [ -n "$win" ] && break
        sleep 0.1
      done
      sleep 3
      if [ -n "$1" ]; then
        eval "$(xdotool getwindowgeometry --shell "$win")"
        # The spread button: right end of the mouse panel header.
        xdotool mousemove $((X + 756)) $((Y + 134)) click 1
        sleep 0.5
        # The lighting row name panel: its edit button (seventh icon of the row).
        xdotool mousemove $((X + 28 + 12 + 64 + 3 + 6 * 31 + 14)) $((Y + 108 + 46 + 8 + 20 + 6 + 30 + 6 + 15)) click 1
        xdotool mousemove $((X + 790)) $((Y + 560))
        sleep 0.7
        import -window "$win" "$1"
      fi
      kill $app; wait $app || true
    ' "$build" "$@"
  }
  run ""
  # Link the mouse's device profile to a game in the catalogue the first start wrote.
  python3 - "$data/ms/msProfile.ini" <<'PY'
import sys
p = sys.argv[1]
s = open(p, newline='').read()
def put(s, section, key, value):
    head = '[' + section + ']\r\n'
    at = s.find(head)
    if at < 0:
        return s + head + key + '=' + value + '\r\n'
    end = s.find('\r\n[', at + len(head))
    end = len(s) if end < 0 else end + 2
    body = s[at + len(head):end]
    lines = [l for l in body.split('\r\n') if l and not l.startswith(key + '=')]
    lines.append(key + '=' + value)
    return s[:at] + head + '\r\n'.join(lines) + '\r\n' + s[end:]
s = put(s, 'PROFILELIKEDEVICEEXE', '0', '1')
s = put(s, 'DEVICEPROCESS', '0', '/home/player/Games/Arena/arena.x86_64')
open(p, 'w', newline='').write(s)
PY
  run "$out/$2.png"
  echo "wrote $out/$2.png"
}

shoot 0 profiles-en
shoot 1 profiles-cn
shoot 2 profiles-tw
