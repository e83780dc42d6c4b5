#!/bin/sh
# The power-cut guest's init: loads the disk's modules and those of the file
# system the kernel command line names (zr.fs=, ext4 when absent), mounts the
# disk with that file system's defaults, runs the one command the command
# line names (zr.mode=), says on the console when it ends and then idles,
# writing nothing, until the emulator is killed. The host reads these
# markers:
#   ZR-READY      the disk is mounted
#   ZR-START      the command starts
#   ZR-END <rc>   the command ended with exit code <rc> (its first error
#                 lines follow when <rc> is not 0)
#   ZR-FAIL <why> the guest could not get as far as the command
export PATH=/zr/bin:/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev 2>/dev/null

fail() {
  echo "ZR-FAIL $*"
  while :; do sleep 3600; done
}

mode=
fs=ext4
for word in $(cat /proc/cmdline); do
  case "$word" in
    zr.mode=*) mode=${word#zr.mode=} ;;
    zr.fs=*) fs=${word#zr.fs=} ;;
  esac
done
[ -f "/lib/modules/load-$fs" ] || fail "unknown file system '$fs'"

for module in $(cat /lib/modules/load-order "/lib/modules/load-$fs"); do
  insmod "/lib/modules/$module" || fail "insmod $module"
done

# The disk is probed asynchronously after its driver loads.
tries=0
while [ ! -b /dev/vda ]; do
  tries=$((tries + 1))
  [ $tries -gt 500 ] && fail "no /dev/vda"
  sleep 0.02
done

mount -t "$fs" /dev/vda /mnt || fail "mount -t $fs"

echo "ZR-READY"
case "$mode" in
  cli) set -- zreplace-cli --no-backup --case-sensitive /mnt/data '*' alpha omega ;;
  cli-backup) set -- zreplace-cli --case-sensitive /mnt/data '*' alpha omega ;;
  # The new values are corpus.py's NEW_SETTINGS.
  settings) set -- save-settings "/srv/textos/relatórios novos" '*.md' 0 1 /mnt/data/*.ini ;;
  sed) set -- sed -i -e s/alpha/omega/g /mnt/data/* ;;
  *) fail "unknown mode '$mode'" ;;
esac
echo "ZR-START"
"$@" </dev/null >/dev/null 2>/tmp/stderr
rc=$?
echo "ZR-END $rc"
[ $rc -eq 0 ] || head -c 400 /tmp/stderr
while :; do sleep 3600; done
