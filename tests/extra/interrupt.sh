#!/usr/bin/env bash
# zreplace-cli stopped by signals, by a reader that goes (| head -1) and by a
# full output device, in the middle of a run over 2,000 files (see
# interrupt.py); the Windows build too, over 200 files under Wine, where
# SIGINT arrives as Ctrl+C. ZR_CLI and ZR_CLI_EXE name other builds of the
# tool.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/env.sh"
cli=${ZR_CLI:-$root/build/native/cli/zreplace-cli}
exe=${ZR_CLI_EXE:-$root/build/windows/cli/zreplace-cli.exe}
status=0
python3 "$root/tests/extra/interrupt.py" "$cli" --files 2000 --seed 5 || status=1
if [ -f "$exe" ] && command -v wine >/dev/null; then
  if [ -z "${ZR_WINE_STARTED:-}" ]; then
    start_wine
    trap stop_wine EXIT
  fi
  python3 "$root/tests/extra/interrupt.py" "$exe" --wine --files 200 --seed 5 || status=1
else
  echo "interrupt: no Windows build or no Wine; the Wine half is skipped"
fi
exit $status
