#!/usr/bin/env bash
# 100,000 files in one folder through zreplace-cli: every one rewritten, no
# name lost or added, no temporary file left; prints the run's time and peak
# memory. ZR_CLI names another build of the tool; FILES another count.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cli=${ZR_CLI:-$root/build/native/cli/zreplace-cli}
count=${FILES:-100000}
# Each small file takes a page or a block wherever it lives; memory-backed
# folders only make it quicker, when they have room.
base=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR==2 {print $4}')" -gt 2097152 ]; then
  base=/dev/shm
fi
work=$(mktemp -d "$base/zr-many-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$work" "$count" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open(os.path.join(folder, f"f{i:06d}.txt"), "wb") as f:
        f.write(b"alpha %d\nAlpha\n" % i)
PY

/usr/bin/time -f "%e %M" -o "$work.time" "$cli" --yes --no-backup --case-sensitive "$work" '*.txt' alpha omega
read -r seconds kib <"$work.time"
rm -f "$work.time"

python3 - "$work" "$count" "$seconds" "$kib" <<'PY'
import os, sys
folder, count, seconds, kib = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
names = sorted(os.listdir(folder))
expected = [f"f{i:06d}.txt" for i in range(count)]
if names != expected:
    extra = sorted(set(names) - set(expected))[:5]
    missing = sorted(set(expected) - set(names))[:5]
    sys.exit(f"many files: names changed: extra {extra}, missing {missing}")
for i, name in enumerate(names):
    with open(os.path.join(folder, name), "rb") as f:
        if f.read() != b"omega %d\r\nAlpha\r\n" % i:
            sys.exit(f"many files: {name} was not rewritten as expected")
print(f"many files: {count} files in one folder rewritten in {seconds:.1f} s "
      f"({count / max(seconds, 0.001):.0f} files/s), peak memory {kib / 1024:.1f} MiB; nothing lost")
PY
