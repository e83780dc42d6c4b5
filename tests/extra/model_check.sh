#!/usr/bin/env bash
# Random situations against one-at-a-time processing (see model_check.py),
# a third of them trees run with -r, kills at a random moment or at a system
# call (strace, where present): natively for MODEL_BUDGET seconds (60), then
# under Wine for a smaller budget (MODEL_WINE_BUDGET, 30) with what Windows
# has (no symbolic links, no kills). The known seeds of the script run
# first, past the budget. Links
# owned by another account are tried only as root. ZR_CLI and ZR_CLI_EXE
# name other builds of the tool. A longer hunt:
#   python3 tests/extra/model_check.py build/native/cli/zreplace-cli --budget 3600
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/env.sh"
cli=${ZR_CLI:-$root/build/native/cli/zreplace-cli}
exe=${ZR_CLI_EXE:-$root/build/windows/cli/zreplace-cli.exe}
status=0
python3 "$root/tests/extra/model_check.py" "$cli" --budget "${MODEL_BUDGET:-60}" || status=1
if [ -f "$exe" ] && command -v wine >/dev/null; then
  if [ -z "${ZR_WINE_STARTED:-}" ]; then
    start_wine
    trap stop_wine EXIT
  fi
  python3 "$root/tests/extra/model_check.py" "$exe" --wine --budget "${MODEL_WINE_BUDGET:-30}" || status=1
else
  echo "model check: no Windows build or no Wine; the Wine half is skipped"
fi
exit $status
