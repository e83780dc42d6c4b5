#!/usr/bin/env bash
# zreplace-cli stopped by signals, by a reader that goes (| head -1) and by a
# full output device, in the middle of a run over 3,000 files (see
# interrupt.py). ZR_CLI names another build of the tool.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cli=${ZR_CLI:-$root/build/native/cli/zreplace-cli}
python3 "$root/tests/extra/interrupt.py" "$cli" --files 3000 --seed 5
