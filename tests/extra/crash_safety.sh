#!/usr/bin/env bash
# SIGKILL in the middle of runs of zreplace-cli over 1,000 files (see
# crash_safety.py): 30 kills without backups, 20 with. The long form is
# scripts/reliability. ZR_CLI names another build of the tool.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cli=${ZR_CLI:-$root/build/native/cli/zreplace-cli}
# A kill does the same to files on any file system; memory-backed folders
# only make the many copies of the corpus cheap. Less than 512 MiB free there
# (a container's small /dev/shm) and the ordinary temporary folder is used.
work=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR==2 {print $4}')" -gt 524288 ]; then
  work=/dev/shm
fi
python3 "$root/tests/extra/crash_safety.py" "$cli" --files 1000 --kills 30 --dir "$work" --seed 11
python3 "$root/tests/extra/crash_safety.py" "$cli" --files 1000 --kills 20 --dir "$work" --seed 12 --backup
