#!/usr/bin/env bash
# Random situations against one-at-a-time processing (see model_check.py),
# a third of them trees run with -r, kills at a random moment or at a system
# call (strace, where present): natively for MODEL_BUDGET seconds (60), then
# under Wine for a smaller budget (MODEL_WINE_BUDGET, 30) with what Windows
# has there (no symbolic links; kills of the Windows program, files held by
# another program with each sharing, trees with hard links and two or four
# workers). The known seeds of the script run
# first, past the budget. Links
# owned by another account are tried only as root. ZR_CLI and ZR_CLI_EXE
# name other builds of the tool. MODEL_FAMILIES picks what runs natively,
# by default every family: the folder-and-links cases (classic) and those
# of model_families.py (text, regex, kill, fault, busy); the seeds of the
# faults the chosen families found are replayed as well
# (MODEL_EXPECT_FIXED=0 leaves them out, for an older build).
# A longer hunt:
#   python3 tests/extra/model_check.py build/native/cli/zreplace-cli --asan build/asan/cli/zreplace-cli --budget 600 \
#     --families all --expect-fixed
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$root/scripts/env.sh"
cli=${ZR_CLI:-$root/build/native/cli/zreplace-cli}
exe=${ZR_CLI_EXE:-$root/build/windows/cli/zreplace-cli.exe}
status=0
extra=(--families "${MODEL_FAMILIES:-all}")
[ "${MODEL_EXPECT_FIXED:-1}" != 0 ] && extra+=(--expect-fixed)
[ -x "$root/build/asan/cli/zreplace-cli" ] && extra+=(--asan "$root/build/asan/cli/zreplace-cli")
python3 "$root/tests/extra/model_check.py" "$cli" --budget "${MODEL_BUDGET:-60}" "${extra[@]}" || status=1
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
