#!/usr/bin/env bash
# A run over folders holding earlier runs' backups leaves each folder as
# processing its listing one file at a time does (see second_run.py):
# natively in every configuration, and under Wine, whose listing is sorted,
# with the window's defaults and without backups. ZR_CLI and ZR_CLI_EXE name
# other builds of the tool; ZR_SMALL_BATCHES (VAR=VALUE) an environment
# setting under which every case runs again.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/env.sh"
cli=${ZR_CLI:-$root/build/native/cli/zreplace-cli}
exe=${ZR_CLI_EXE:-$root/build/windows/cli/zreplace-cli.exe}
batches=()
[ -n "${ZR_SMALL_BATCHES:-}" ] && batches=(--small-batches "$ZR_SMALL_BATCHES")
status=0
python3 "$root/tests/extra/second_run.py" "$cli" --folders 12 --seed 18 "${batches[@]}" || status=1
if [ -f "$exe" ] && command -v wine >/dev/null; then
  if [ -z "${ZR_WINE_STARTED:-}" ]; then
    start_wine
    trap stop_wine EXIT
  fi
  python3 "$root/tests/extra/second_run.py" "$exe" --wine --folders 12 --seed 18 \
    --configs "*.* backups,*.* no backups" "${batches[@]}" || status=1
else
  echo "second run: no Windows build or no Wine; the Wine half is skipped"
fi
exit $status
