#!/usr/bin/env bash
# Runs with backups, and second runs, on FAT and exFAT images mounted through
# FUSE (see fat_sticks.py). Passes with a message where it cannot mount (not
# root, no /dev/fuse). ZR_CLI names another build of the tool.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cli=${ZR_CLI:-$root/build/native/cli/zreplace-cli}
python3 "$root/tests/extra/fat_sticks.py" "$cli" --seed 3
