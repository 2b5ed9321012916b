# Sourced by the benchmark and screenshot scripts: a private X display, and the counters read
# from /proc that the idle and CPU measurements compare.

# require_tools TOOL...: stops the script with a hint when one is missing.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
  done
}

# start_private_xvfb FIRST [LOG]: Xvfb on the first free display from FIRST on, 1280x1024; exports
# DISPLAY and QT_QPA_PLATFORM=xcb, sets xvfb_pid, waits until it answers and parks the pointer at
# 0,0 (no hover look on pictures and measurements). The caller's cleanup calls stop_private_xvfb.
start_private_xvfb() {
  local disp=$1 log=${2:-/dev/null}
  while [[ -e /tmp/.X11-unix/X$disp || -e /tmp/.X$disp-lock ]]; do disp=$((disp + 1)); done
  Xvfb ":$disp" -screen 0 1280x1024x24 -nolisten tcp > "$log" 2>&1 &
  xvfb_pid=$!
  export DISPLAY=:$disp QT_QPA_PLATFORM=xcb
  local _
  for _ in $(seq 100); do xdotool getmouselocation > /dev/null 2>&1 && break; sleep 0.05; done
  xdotool mousemove 0 0
}

stop_private_xvfb() {
  [[ -n ${xvfb_pid:-} ]] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}

# thread_counters PID: one line per thread: id, name (without blanks), voluntary + nonvoluntary
# context switches, CPU ticks. Threads that end while being read are left out.
thread_counters() {
  local t name v n c
  for t in /proc/$1/task/*; do
    name=$(tr ' ' '_' < "$t/comm" 2>/dev/null) || continue
    v=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null) || continue
    n=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$t/status" 2>/dev/null) || continue
    c=$(sed 's/.*) //' "$t/stat" 2>/dev/null | awk '{print $12 + $13}') || continue
    echo "${t##*/} $name $((v + n)) $c"
  done
}

# process_cpu PID: CPU ticks of the whole process.
process_cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
