#!/usr/bin/env bash
# Runs a command as root inside a small virtual machine with a real Linux kernel, where /dev/uhid
# exists: the guest's root is this machine's / (read-only, over 9p) with a RAM overlay on top, so
# host binaries and build trees run there unchanged. Exits with the command's status.
#
#   tests/hidvm/vm.sh [--timeout SECONDS] [--mem MB] [--smp N] -- COMMAND [ARG]...
#   tests/hidvm/vm.sh --check      # only fetch and prepare; 0 when a VM can run, else 77
#
# The kernel is Debian's current amd64 image, downloaded with apt-get and unpacked (never
# installed) into $KAVREL_VM_CACHE (default ~/.cache/kavrel-hidvm) on first use. Exit status 77
# (with the reason on standard error) when QEMU ($KAVREL_VM_QEMU, default qemu-system-x86_64),
# a static busybox or the kernel cannot be had; 125 when the machine ended without a status.
set -euo pipefail

timeout_s=600
mem_mb=1024
smp=2
check=0
while (($#)); do
  case $1 in
    --check) check=1; shift ;;
    --timeout) timeout_s=$2; shift 2 ;;
    --mem) mem_mb=$2; shift 2 ;;
    --smp) smp=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
((check || $#)) || { echo "usage: $0 [--timeout S] [--mem MB] [--smp N] -- COMMAND... | --check" >&2; exit 2; }

skip() { echo "hidvm: SKIP: $*" >&2; exit 77; }

[[ $(uname -m) == x86_64 ]] || skip "the VM lane needs an x86_64 host"
qemu=${KAVREL_VM_QEMU:-qemu-system-x86_64}
command -v "$qemu" >/dev/null || skip "$qemu is not installed (Debian package qemu-system-x86)"
busybox=/bin/busybox
[[ -x $busybox ]] && ! ldd "$busybox" >/dev/null 2>&1 || skip "no static busybox (Debian package busybox-static)"

cache=${KAVREL_VM_CACHE:-${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/kavrel-hidvm}
mkdir -p "$cache"

# ---- kernel and initramfs, made once per kernel version (several VMs may start at once) ----
stamp=ready.2 # a new number makes existing caches be prepared again
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/{print $2; exit}' || true
}

# Downloads and unpacks one kernel package into $cache/<package>; false when it cannot.
prepare_package() {
  local pkg=$1 dir=$cache/$1
  [[ -e $dir/$stamp ]] && return 0
  echo "hidvm: preparing $pkg in $dir" >&2
  rm -rf "$dir" && mkdir -p "$dir/deb"
  (cd "$dir/deb" && apt-get download -q "$pkg" >/dev/null 2>&1) || { rm -rf "$dir"; return 1; }
  dpkg-deb -x "$dir"/deb/*.deb "$dir/root" || return 1
  local vmlinuz kver moddir
  vmlinuz=$(ls "$dir"/root/boot/vmlinuz-* | head -n1)
  kver=${vmlinuz##*/vmlinuz-}
  moddir=$dir/root/lib/modules/$kver
  # The uncompressed kernel (an ELF with a PVH entry) boots seconds faster under emulation.
  local off
  off=$(LC_ALL=C grep -obUaP '\xfd7zXZ\x00' "$vmlinuz" | head -n1 | cut -d: -f1) || true
  # (xz stops at the end of the stream, so tail's broken pipe says nothing: the ELF magic decides.)
  if [[ -n $off ]]; then tail -c +$((off + 1)) "$vmlinuz" | xz -dcq --single-stream >"$dir/vmlinux" 2>/dev/null || true; fi
  if [[ $(head -c4 "$dir/vmlinux" 2>/dev/null | od -An -tx1 | tr -d ' ') != 7f454c46 ]]; then
    cp "$vmlinuz" "$dir/vmlinux"
  fi
  make_initramfs "$moddir" "$dir/initramfs.cpio" || return 1
  # Only the kernel image and the initramfs are kept.
  rm -rf "$dir/deb" "$dir/root"
  touch "$dir/$stamp"
}

prepare() {
  local pkg
  pkg=$(kernel_package)
  if { [[ -z $pkg ]] || ! prepare_package "$pkg"; } && [[ $(id -u) -eq 0 ]]; then
    # No package lists yet, or lists older than the archive, naming a kernel it no longer has.
    apt-get update -qq >/dev/null 2>&1 || true
    pkg=$(kernel_package)
    [[ -n $pkg ]] && prepare_package "$pkg" || pkg=
  fi
  if [[ -z $pkg || ! -e $cache/$pkg/$stamp ]]; then
    # Offline: an earlier kernel will do.
    [[ -e $cache/current/$stamp ]]
    return
  fi
  ln -sfn "$pkg" "$cache/current"
  local other
  for other in "$cache"/linux-image-*; do
    [[ $other == "$cache/$pkg" ]] || rm -rf "$other"
  done
}

# Module files in load order: each after its dependencies (read from its "depends=" field, as
# the unpacked package has no modules.dep).
modules_in_order() {
  local moddir=$1; shift
  declare -gA modfile=() seen=()
  local f n
  while IFS= read -r f; do
    n=${f##*/}; n=${n%.ko}; n=${n//-/_}
    modfile[$n]=$f
  done < <(find "$moddir/kernel" -name '*.ko')
  order=()
  visit() {
    local m=${1//-/_} d
    [[ -n ${seen[$m]:-} ]] && return 0
    seen[$m]=1
    [[ -n ${modfile[$m]:-} ]] || { echo "hidvm: module $m not found" >&2; return 1; }
    for d in $(tr '\0' '\n' <"${modfile[$m]}" | sed -n 's/^depends=//p' | tr ',' ' '); do visit "$d" || return 1; done
    order+=("${modfile[$m]}")
  }
  for n in "$@"; do visit "$n" || return 1; done
}

make_initramfs() {
  local moddir=$1 out=$2 tmp
  tmp=$(mktemp -d)
  mkdir -p "$tmp"/{bin,modules,proc,sys,dev,host,rw,newroot}
  cp "$busybox" "$tmp/bin/busybox"
  modules_in_order "$moddir" virtio_pci 9pnet_virtio 9p overlay uhid hid_generic || { rm -rf "$tmp"; return 1; }
  local i=0 f
  for f in "${order[@]}"; do
    cp "$f" "$tmp/modules/$(printf %02d $i)-${f##*/}"
    i=$((i + 1))
  done
  cp "$(dirname "${BASH_SOURCE[0]}")/guest-init.sh" "$tmp/init"
  chmod 755 "$tmp/init"
  (cd "$tmp" && find . | "$busybox" cpio -o -H newc >"$out" 2>/dev/null)
  rm -rf "$tmp"
}

exec 9>"$cache/.lock"
flock 9
prepare || skip "no kernel: 'apt-get download' of Debian's linux-image-amd64 failed and nothing is cached"
flock -u 9
kdir=$(readlink -f "$cache/current")
if ((check)); then
  echo "hidvm: ready (${kdir##*/})"
  exit 0
fi

# ---- the command, as a script the guest reads through the shared root ----
work=$(mktemp -d "${TMPDIR:-/tmp}/kavrel-vm-XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
{
  echo "cd $(printf %q "$PWD") 2>/dev/null || cd /"
  # The caller's settings that tests read; nothing of the host session beyond them.
  while IFS= read -r name; do
    case $name in
      PATH|LANG|LC_ALL|TZ|KAVREL_*|GTEST_*|QT_QPA_PLATFORM|ASAN_OPTIONS|UBSAN_OPTIONS|LSAN_OPTIONS|TSAN_OPTIONS|CTEST_*)
        printf 'export %s=%q\n' "$name" "${!name}" ;;
    esac
  done < <(compgen -e)
  echo "export HOME=/root TMPDIR=/tmp"
  printf 'exec'
  printf ' %q' "$@"
  echo
} >"$work/run.sh"

accel=tcg
if grep -qE 'vmx|svm' /proc/cpuinfo && [[ -w /dev/kvm ]]; then accel=kvm; fi

# QEMU exits when the guest reboots (-no-reboot); the guest prints its command's status last. The
# console (the command's output and the kernel's warnings) goes to standard output.
set +e
timeout --kill-after=10 "$timeout_s" "$qemu" \
  -M pc -accel "$accel" -smp "$smp" -m "$mem_mb" \
  -nodefaults -no-user-config -display none -no-reboot -serial stdio -monitor none \
  -kernel "$kdir/vmlinux" -initrd "$kdir/initramfs.cpio" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 kavrel.run=$work/run.sh" \
  -virtfs "local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap" \
  </dev/null 2>&1 | tr -d '\r' | tee "$work/console"
set -e
status_line=$(grep -a '^KAVREL_VM_STATUS=' "$work/console" | tail -n1)
if [[ -z $status_line ]]; then
  echo "hidvm: the VM ended without a status (timed out after ${timeout_s}s, or crashed)" >&2
  exit 125
fi
exit "${status_line#KAVREL_VM_STATUS=}"
