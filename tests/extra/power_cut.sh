#!/usr/bin/env bash
# Power cuts in a virtual machine (tests/powercut/power_cut.py), short form:
# on ext4, xfs, btrfs and vfat, three cuts per variant (zreplace-cli without
# and with backups, the settings save), one during the command and two 3-12 s
# after it, when ext4's 5 s commits (and the others' own) have written part
# of what the command left in memory. Fails when a file holds neither its old
# nor its new bytes, when a cut after the command reported done finds a file
# still old or a temporary file left, or when the command fails. About 5
# minutes under software emulation on two busy cores. The long form, with
# sed -i as the baseline, is in scripts/reliability. ZR_CLI names another
# build of the tool; POWER_CUT_SEED another seed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [ -f "$root/build/native/build.ninja" ]; then
  targets=(powercut_save_settings)
  [ -n "${ZR_CLI:-}" ] || targets+=(zreplace-cli)
  nice -n 10 cmake --build "$root/build/native" --target "${targets[@]}" >/dev/null
fi
exec python3 "$root/tests/powercut/power_cut.py" --variants cli,cli-backup,settings \
  --fs ext4:3,xfs:3,btrfs:3,vfat:3 --during-share 0.25 --after 3:12 --jobs 3 \
  --seed "${POWER_CUT_SEED:-7}" "$@"
