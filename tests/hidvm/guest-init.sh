#!/bin/busybox sh
# The guest's first process: loads the modules, puts the host's root (read-only, 9p) under a RAM
# overlay, runs the command script named by kavrel.run= on the kernel command line there, prints
# its status and ends the machine.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
exec </dev/console >/dev/console 2>&1

status=1
finish() {
  echo "KAVREL_VM_STATUS=$status"
  sync
  reboot -f
}

for m in /modules/*.ko; do
  insmod "$m" || echo "hidvm-guest: cannot load $m"
done

run=
for arg in $(cat /proc/cmdline); do
  case $arg in kavrel.run=*) run=${arg#kavrel.run=} ;; esac
done

if ! mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=512000,cache=loose hostroot /host; then
  echo "hidvm-guest: cannot mount the host's root"
  finish
fi
mount -t tmpfs -o mode=755 tmpfs /rw
mkdir -p /rw/upper /rw/work
if ! mount -t overlay overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work /newroot; then
  echo "hidvm-guest: cannot mount the overlay"
  finish
fi
# The guest's own kernel file systems, not the host's files under them.
mount -t proc proc /newroot/proc
mount -t sysfs sysfs /newroot/sys
mount -t devtmpfs devtmpfs /newroot/dev
mkdir -p /newroot/dev/pts /newroot/dev/shm
mount -t devpts devpts /newroot/dev/pts
mount -t tmpfs tmpfs /newroot/dev/shm
mount -t tmpfs -o mode=755 tmpfs /newroot/run
mount -t tmpfs -o mode=700 tmpfs /newroot/root
hostname kavrel-vm

if [ -n "$run" ] && [ -r "/newroot$run" ]; then
  chroot /newroot /bin/sh "$run"
  status=$?
else
  echo "hidvm-guest: no command script (kavrel.run=$run)"
fi
finish
