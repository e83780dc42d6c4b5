#!/usr/bin/env bash
# Many small files in one folder of a FAT (vfat) and an exFAT volume:
# zreplace-cli with and without backups beside sed -i and sed -i.bak, each
# followed by sync, in one hyperfine run per file system, with a fresh copy
# of the volume mounted before every run. Then the system calls of one run
# of each kind per file (strace -c -f), and those of them that look up,
# make, rename or remove a name, or flush.
#
#   bench/fat.sh [--files N] [--runs N] [--fs vfat,exfat] [--flush] [--no-strace]
#                [--guest] [--memory MiB]
#
# The volume is an image file on the disk behind a block device, mounted as
# a stick is (no sync option); --flush adds, for vfat, the same commands on
# a volume mounted with -o flush. Needs root. Where this kernel has no vfat
# (or with --guest) it all runs in a virtual machine booted from the
# Debian kernel in /boot (as tests/powercut does, KVM where there is one),
# the two images being its virtio disks, written through to the host's
# file: a flush in the guest is a flush of the host's file.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${ZR_CLI:-$root/build/native/cli/zreplace-cli}
# Another build (ZR_BASELINE) adds its two rows beside this one's.
baseline=${ZR_BASELINE:-}
files=6000
runs=3
systems=vfat,exfat
flush_row=0
trace=1
guest=0
memory=1024
options=()
devices=()
while [ $# -gt 0 ]; do
  case "$1" in
    --files) files=$2; options+=("$1" "$2"); shift ;;
    --runs) runs=$2; options+=("$1" "$2"); shift ;;
    --fs) systems=$2; options+=("$1" "$2"); shift ;;
    --flush) flush_row=1; options+=("$1") ;;
    --no-strace) trace=0; options+=("$1") ;;
    --guest) guest=1 ;;
    --memory) memory=$2; shift ;;
    /dev/*) devices+=("$1") ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
image_mib=256

# What runs on a machine whose kernel mounts vfat: the master volume is
# block device $1, each run's copy of it $2.
measure() {
  local master=$1 scratch=$2 mnt=/mnt/zr-fat work
  work=$(mktemp -d)
  mkdir -p "$mnt"
  local text=""
  local words=(lorem ipsum dolor sit amet beta gamma delta)
  local i j
  for ((i = 0; i < 48; ++i)); do
    local row="alpha"
    for ((j = 0; j < 9; ++j)); do row+=" ${words[(i * 7 + j * 3) % 8]}"; done
    text+="$row"$'\n'
  done

  # A fresh copy of the master volume at $mnt (mount options $1).
  fresh() {
    mountpoint -q "$mnt" && umount "$mnt"
    dd if="$master" of="$scratch" bs=4M status=none
    sync
    mount -t "$fs" -o "${1:-rw}" "$scratch" "$mnt"
  }

  # From a full trace (-T: the time in each call): calls per file, those
  # that look up, make, rename or remove a name (a path, not a descriptor),
  # flushes, and where the time in calls went.
  calls_per_file() {
    local label=$1 command=$2
    fresh
    strace -f -qq -T -o "$work/strace.txt" bash -c "$command" >/dev/null 2>&1
    awk -v files="$files" -v label="$label" '
      function add(call, seconds) { time[call] += seconds }
      {
        line = $0
        sub(/^[0-9]+ +/, "", line)
        seconds = 0
        if (match(line, /<[0-9.]+>$/)) seconds = substr(line, RSTART + 1, RLENGTH - 2)
        if (line ~ /^<\.\.\. /) { split(line, w, " "); add(w[2], seconds); next }
        if (!match(line, /^[a-z_0-9]+\(/)) next
        call = substr(line, 1, RLENGTH - 1)
        # The name a call is on: a backup, a temporary, another file.
        what = ""
        # (For a rename, the name it goes to.)
        args = line
        sub(/\) += .*$/, "", args)
        if (match(args, /"[^"]+"[^"]*$/)) {
          what = substr(args, RSTART, RLENGTH)
          sub(/"[^"]*$/, "", what)
          what = what ~ /\.bak$/ ? " .bak" : what ~ /^"(\.zr-|sed)[^\/]*$/ ? " temp" : " file"
        }
        ++all; ++count[call]; add(call what, seconds)
        if (call ~ /^(openat|open|creat|newfstatat|statx|stat|lstat|renameat2?|rename|linkat|link|unlinkat|unlink|faccessat2?|access|readlinkat|readlink|mkdirat|mkdir|getxattr|lgetxattr|setxattr|lsetxattr)$/ &&
            match(line, /^[a-z_0-9]+\(([A-Z_0-9]+, )?"[^"]+"/) && line !~ /^[a-z_0-9]+\([^"]*"\/(usr|lib|etc|proc|dev|zr)\//) {
          ++names; ++named[call]
        }
        if (call ~ /^(fsync|fdatasync|syncfs|sync|sync_file_range)$/) ++flushes
      }
      END {
        out = ""
        for (c in named) out = out sprintf("%s%s %.2f", out == "" ? "" : ", ", c, named[c] / files)
        slow = ""
        n = 0
        for (c in time) order[++n] = c
        for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (time[order[j]] > time[order[i]]) { t = order[i]; order[i] = order[j]; order[j] = t }
        for (i = 1; i <= n && i <= 6; ++i) slow = slow sprintf("%s%s %.0f", i == 1 ? "" : ", ", order[i], time[order[i]] * 1e6 / files)
        printf "| %s | %.1f | %.2f (%s) | %.3f | %s |\n", label, all / files, names / files, out, flushes / files, slow
      }' "$work/strace.txt"
  }

  local fs dir args
  for fs in ${systems//,/ }; do
    case "$fs" in
      vfat) mkfs.vfat -F 32 -s 8 "$master" >/dev/null 2>&1 ;;
      exfat) mkfs.exfat "$master" >/dev/null 2>&1 ;;
      *) echo "unknown file system $fs" >&2; continue ;;
    esac
    # Long names, as people name files: each has its long-name entries and
    # a generated short name.
    mount -t "$fs" "$master" "$mnt"
    mkdir "$mnt/docs"
    for ((i = 0; i < files; ++i)); do
      printf -v name '%s/docs/report-%05d.txt' "$mnt" "$i"
      printf '%s%d\n' "$text" "$i" >"$name"
    done
    umount "$mnt"
    dir=$mnt/docs
    args=(--command-name "zreplace-cli --no-backup" "'$cli' --no-backup '$dir' '*.txt' alpha omega && sync"
      --command-name "zreplace-cli" "'$cli' '$dir' '*.txt' alpha omega && sync"
      --command-name "sed -i" "sed -i s/alpha/omega/g '$dir'/*.txt && sync"
      --command-name "sed -i.bak" "sed -i.bak s/alpha/omega/g '$dir'/*.txt && sync")
    [ -z "$baseline" ] || args+=(--command-name "baseline --no-backup" "'$baseline' --no-backup '$dir' '*.txt' alpha omega && sync"
      --command-name "baseline" "'$baseline' '$dir' '*.txt' alpha omega && sync")
    local prepare
    prepare="$(declare -f fresh); fs=$fs master='$master' scratch='$scratch' mnt='$mnt'; fresh"
    echo "### $fs: $files files of 3 KiB in one folder"
    echo
    hyperfine --shell bash --style none --runs "$runs" --prepare "$prepare" \
      --export-markdown "$work/$fs.md" --export-csv "$work/$fs.csv" "${args[@]}" >/dev/null
    cat "$work/$fs.md"
    echo
    awk -F, 'NR == 2 { base = $2 } NR > 1 {
      printf "- %s: %.1f s ± %.1f = %.2f × zreplace-cli --no-backup\n", $1, $2, $3, $2 / base }' "$work/$fs.csv"
    if [ "$flush_row" = 1 ] && [ "$fs" = vfat ]; then
      echo
      echo "### $fs mounted with -o flush"
      echo
      hyperfine --shell bash --style none --runs "$runs" --prepare "$prepare rw,flush" \
        --export-markdown "$work/$fs-flush.md" "${args[@]}" >/dev/null
      cat "$work/$fs-flush.md"
    fi
    if [ "$trace" = 1 ]; then
      echo
      echo "| $fs, per file | system calls | on names | flushes | µs in the slowest calls |"
      echo "|:---|---:|:---|---:|:---|"
      calls_per_file "zreplace-cli --no-backup" "'$cli' --no-backup '$dir' '*.txt' alpha omega"
      calls_per_file "zreplace-cli" "'$cli' '$dir' '*.txt' alpha omega"
      if [ -n "$baseline" ]; then
        calls_per_file "baseline --no-backup" "'$baseline' --no-backup '$dir' '*.txt' alpha omega"
        calls_per_file "baseline" "'$baseline' '$dir' '*.txt' alpha omega"
      fi
      calls_per_file "sed -i" "sed -i s/alpha/omega/g '$dir'/*.txt"
      calls_per_file "sed -i.bak" "sed -i.bak s/alpha/omega/g '$dir'/*.txt"
    fi
    mountpoint -q "$mnt" && umount "$mnt"
    echo
  done
  rm -rf "$work"
}

if [ "${ZR_FAT_INSIDE:-}" = 1 ]; then
  [ -n "${ZR_FAT_TRACE:-}" ] && set -x
  measure "${devices[@]}"
  exit 0
fi

[ -x "$cli" ] || { echo "build the native preset first ($cli)" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "needs root (block devices and mounts)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/var/tmp}/zr-bench-fat.XXXXXX")
loops=()
cleanup() {
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
truncate -s "${image_mib}M" "$work/master.img" "$work/scratch.img"

if [ "$guest" = 0 ] && { grep -qw vfat /proc/filesystems || modprobe vfat 2>/dev/null; }; then
  loops+=("$(losetup -f --show "$work/master.img")")
  loops+=("$(losetup -f --show "$work/scratch.img")")
  ZR_FAT_INSIDE=1 measure "${loops[@]}"
  exit 0
fi

# The guest: busybox as its shell, the programs measured with their
# libraries, the Debian kernel's modules for virtio disks, vfat and exFAT
# (tests/powercut's initramfs), and on top this script as /init.
version=$(python3 -c "import sys; sys.path.insert(0, '$root/tests/powercut'); import vm; print(vm.kernel_version())")
kernel=$(python3 -c "import sys; sys.path.insert(0, '$root/tests/powercut'); import vm; \
print(vm.boot_image('$version', '$root/build/powercut'))")
programs=()
for program in bash hyperfine strace sed dd mkfs.vfat mkfs.exfat mountpoint awk; do
  path=$(command -v "$program") || { echo "no $program here" >&2; exit 1; }
  programs+=("$program=$(readlink -f "$path")")
done
bash "$root/tests/powercut/build_initramfs.sh" "$work/base.cpio" "$version" \
  zreplace-cli="$cli" ${baseline:+baseline="$baseline"} "${programs[@]}" >/dev/null
top=$work/top
mkdir -p "$top/lib/modules" "$top/zr"
cp "/lib/modules/$version/kernel/fs/exfat/exfat.ko"* "$top/lib/modules/"
cp "${BASH_SOURCE[0]}" "$top/zr/fat.sh"
printf '%q ' "${options[@]+"${options[@]}"}" >"$top/zr/options"
echo "${ZR_FAT_TRACE:-}" >"$top/zr/trace"
echo "${baseline:+/zr/bin/baseline}" >"$top/zr/baseline"
cat >"$top/init" <<'INIT'
#!/bin/sh
export PATH=/zr/bin:/bin HOME=/root TMPDIR=/tmp
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev 2>/dev/null
mkdir -p /root /mnt
for module in $(cat /lib/modules/load-order /lib/modules/load-vfat) exfat.ko; do
  insmod "/lib/modules/$module" 2>/dev/null
done
while [ ! -b /dev/vdb ]; do sleep 0.05; done
echo ZR-BEGIN
eval "set -- $(cat /zr/options)"
ZR_FAT_TRACE=$(cat /zr/trace 2>/dev/null) ZR_FAT_INSIDE=1 ZR_CLI=/zr/bin/zreplace-cli ZR_BASELINE=$(cat /zr/baseline) bash /zr/fat.sh "$@" /dev/vda /dev/vdb 2>&1
echo ZR-DONE
poweroff -f
INIT
chmod +x "$top/init"
(cd "$top" && find . -mindepth 1 | LC_ALL=C sort | cpio --quiet -o -H newc -R 0:0) >"$work/top.cpio"
cat "$work/base.cpio" "$work/top.cpio" >"$work/initramfs.cpio"
# Software emulation, or KVM with ZR_FAT_KVM=1 (nested KVM can hang at
# boot without a word). Under emulation the guest's clock is told the
# host's TSC rate, which it then runs at.
accel=(-accel tcg)
[ "${ZR_FAT_KVM:-0}" = 1 ] && accel=(-accel kvm -accel tcg)
khz=$(awk -F: '/^cpu MHz/ { printf "%d", $2 * 1000; exit }' /proc/cpuinfo)
# cache=writeback: the guest's writes land in the host's page cache, its
# flushes reach the host's disk, as a loop device on a file would.
qemu-system-x86_64 -M microvm,pit=on,pic=on,rtc=on "${accel[@]}" -cpu max -m "$memory" -smp 2 \
  -nographic -nodefaults -no-user-config -serial stdio -monitor none -no-reboot \
  -kernel "$kernel" -initrd "$work/initramfs.cpio" \
  -append "console=ttyS0 quiet panic=-1 tsc_early_khz=${khz:-2000000}" \
  -drive "id=master,file=$work/master.img,format=raw,if=none,cache=writeback" \
  -device virtio-blk-device,drive=master \
  -drive "id=scratch,file=$work/scratch.img,format=raw,if=none,cache=writeback" \
  -device virtio-blk-device,drive=scratch </dev/null |
  stdbuf -oL tr -d '\r' | tee "${ZR_FAT_CONSOLE:-/dev/null}" | sed -n '/^ZR-BEGIN/,/^ZR-DONE/{/^ZR-/d;p}'
