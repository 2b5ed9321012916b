#!/usr/bin/env bash
# The device exchange benchmark inside the test VM, through both transports on one machine: the
# mouse behind a real kernel's hidraw node (kavrel-devsim --uhid) and behind the emulator's
# virtual sockets; each without a USB interval (the transport alone) and with the 1 ms model.
# Prints the median (of three rounds) time per transfer and the ratio hidraw / sockets.
#
#   bench/device/vm_bench.sh [BUILD_DIR]      (default build/dev; needs device_exchange_bench)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build/dev}")
bench=$build/bin/device_exchange_bench
[[ -x $bench ]] || { echo "vm_bench: build device_exchange_bench in $build first" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
# One boot runs everything; each run prints "name,iterations,real_time,..." lines. The rounds
# alternate the transports, so a change of load on the machine weighs on both alike.
cat >"$work/guest.sh" <<'GUEST'
bench=$1
for round in 1 2 3; do
  for interval in 0 1; do
    for transport in socket uhid; do
      KAVREL_BENCH_TRANSPORT=$transport KAVREL_BENCH_USB_INTERVAL_MS=$interval "$bench" --benchmark_format=csv 2>/dev/null |
        while IFS=, read -r name iterations real rest; do
          case $name in \"*) echo "RESULT $interval $transport ${name%%/*} $real" ;; esac
        done
    done
  done
done
GUEST
tests/hidvm/vm.sh --timeout 1200 -- sh "$work/guest.sh" "$bench" 2>&1 | tr -d '\r"' >"$work/out" || true

grep -q '^RESULT' "$work/out" || { echo "vm_bench: no results (run tests/hidvm/vm.sh to see why)" >&2; exit 1; }
awk '
  function median(list,   v, n, i, j, t) {
    n = split(list, v, " ")
    for (i = 1; i <= n; i++)
      for (j = i + 1; j <= n; j++)
        if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
    return n ? v[int((n + 1) / 2)] : 0
  }
  /^RESULT/ { k = $2 " " $4 " " $3; t[k] = t[k] " " $5; names[$4] = 1 }
  END {
    printf "%-18s %-13s %12s %12s %14s\n", "transfer", "usb interval", "sockets ms", "hidraw ms", "hidraw/sockets"
    for (i = 0; i <= 1; i++)
      for (n in names) {
        s = median(t[i " " n " socket"]); u = median(t[i " " n " uhid"])
        printf "%-18s %-13s %12.3f %12.3f %14.2f\n", n, i " ms", s, u, (s > 0 ? u / s : 0)
      }
  }' "$work/out"
