#!/usr/bin/env bash
# Builds the power-cut guest's initramfs: busybox-static as the shell and
# init, the Debian kernel's modules for a virtio disk and ext4, the programs
# under test with the shared libraries they load, and guest_init.sh as /init.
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

# The modules in an order that loads every dependency first (modules.dep
# lists a module's dependencies; the walk is depth first). crc32c_generic
# serves the checksums of ext4's default metadata_csum.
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
for module in virtio_pci virtio_mmio virtio_blk crc32c_generic ext4; do
  add_module "$module"
done
: >"$root/lib/modules/load-order"
for path in "${order[@]}"; do
  name=$(basename "$path")
  case "$name" in
    *.ko.xz) xz -dc "$modules/$path" >"$root/lib/modules/${name%.xz}" ;;
    *.ko.zst) zstd -qdc "$modules/$path" >"$root/lib/modules/${name%.zst}" ;;
    *.ko.gz) gzip -dc "$modules/$path" >"$root/lib/modules/${name%.gz}" ;;
    *) cp "$modules/$path" "$root/lib/modules/$name" ;;
  esac
  echo "${name%.ko*}.ko" >>"$root/lib/modules/load-order"
done

(cd "$root" && find . -mindepth 1 | LC_ALL=C sort | cpio --quiet -o -H newc -R 0:0) >"$out"
