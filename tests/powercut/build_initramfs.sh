#!/usr/bin/env bash
# Builds the power-cut guest's initramfs: busybox-static as the shell and
# init, the Debian kernel's modules for a virtio disk and for ext4, xfs,
# btrfs and vfat (the guest loads only those of the file system it mounts),
# the programs under test with the shared libraries they load, and
# guest_init.sh as /init.
#
#   build_initramfs.sh OUT.cpio KERNEL_VERSION PROGRAM...
#
# Each PROGRAM is NAME=PATH and lands as /zr/bin/NAME. The archive is left
# uncompressed: the guest unpacks it faster than it would inflate it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
[ $# -ge 2 ] || { echo "usage: $0 OUT.cpio KERNEL_VERSION NAME=PATH..." >&2; exit 2; }
out=$1
version=$2
shift 2
modules=/lib/modules/$version
[ -f "$modules/modules.dep" ] || { echo "build_initramfs: no $modules/modules.dep" >&2; exit 1; }
busybox=$(command -v busybox || true)
[ -n "$busybox" ] || { echo "build_initramfs: busybox not found (busybox-static)" >&2; exit 1; }
if ldd "$busybox" >/dev/null 2>&1; then
  echo "build_initramfs: $busybox is not static (install busybox-static)" >&2
  exit 1
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,dev,proc,sys,mnt,tmp,zr/bin,lib/modules}
cp "$busybox" "$root/bin/busybox"
for applet in $("$busybox" --list); do
  [ -e "$root/bin/$applet" ] || ln -s busybox "$root/bin/$applet"
done
install -m 0755 "$here/guest_init.sh" "$root/init"

# A program's libraries keep the paths ldd names, so the loader finds them
# where the host's does.
copy_libraries() {
  local lib
  for lib in $(ldd "$1" | awk '/=> \// {print $3} /^\t\/[^ ]+ \(/ {print $1}'); do
    [ -e "$root$lib" ] && continue
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
}
for program in "$@"; do
  name=${program%%=*}
  path=${program#*=}
  [ -x "$path" ] || { echo "build_initramfs: $path is not an executable" >&2; exit 1; }
  # Debug information only slows the guest's unpacking.
  strip --strip-debug -o "$root/zr/bin/$name" "$path" 2>/dev/null || cp -L "$path" "$root/zr/bin/$name"
  copy_libraries "$path"
done

# Each list of modules in an order that loads every dependency first
# (modules.dep lists a module's dependencies; the walk is depth first):
# load-order first, then load-FS, which leaves out what load-order holds.
# crc32c_generic serves the checksums of ext4's metadata_csum, of xfs's v5
# format and of btrfs. vfat's default mount options want code page 437 and
# the "ascii" I/O character set as modules.
declare -A seen=()
order=()
add_module() {
  local name=$1 line path dep
  line=$(grep -E "(^|/)$name\.ko(\.[a-z]+)?:" "$modules/modules.dep" | head -n1) || true
  [ -n "$line" ] || { echo "build_initramfs: module $name not in $modules (built in?)" >&2; return 0; }
  path=${line%%:*}
  [ -n "${seen[$path]:-}" ] && return 0
  seen[$path]=1
  for dep in ${line#*:}; do
    dep=$(basename "$dep")
    add_module "${dep%%.ko*}"
  done
  order+=("$path")
}
base=()
write_list() {
  local list=$1 path name
  shift
  seen=()
  for path in "${base[@]}"; do
    seen[$path]=1
  done
  order=()
  for module in "$@"; do
    add_module "$module"
  done
  : >"$root/lib/modules/$list"
  for path in "${order[@]}"; do
    name=$(basename "$path")
    case "$name" in
      *.ko.xz) xz -dc "$modules/$path" >"$root/lib/modules/${name%.xz}" ;;
      *.ko.zst) zstd -qdc "$modules/$path" >"$root/lib/modules/${name%.zst}" ;;
      *.ko.gz) gzip -dc "$modules/$path" >"$root/lib/modules/${name%.gz}" ;;
      *) cp "$modules/$path" "$root/lib/modules/$name" ;;
    esac
    echo "${name%.ko*}.ko" >>"$root/lib/modules/$list"
  done
}
write_list load-order virtio_pci virtio_mmio virtio_blk crc32c_generic
base=("${order[@]}")
write_list load-ext4 ext4
write_list load-xfs xfs
write_list load-btrfs btrfs
write_list load-vfat vfat nls_cp437 nls_ascii nls_iso8859-1 nls_utf8

(cd "$root" && find . -mindepth 1 | LC_ALL=C sort | cpio --quiet -o -H newc -R 0:0) >"$out"
