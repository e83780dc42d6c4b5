#!/usr/bin/env bash
# A disk that fails under zreplace-cli (see faults.py): flushes, writes,
# creates, renames, links and removals made to fail with EIO or ENOSPC by an
# LD_PRELOAD library, once or from some call on, over one folder and a tree;
# the quick matrix, on the native and the sanitizer builds. ZR_CLI names
# another build of the tool (then that one alone).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
if [ "$(uname -s)" != Linux ] || ! command -v cc >/dev/null; then
  echo "faults: needs Linux and a C compiler for the fault library; skipped"
  exit 0
fi
clis=()
if [ -n "${ZR_CLI:-}" ]; then
  clis=(--cli "$ZR_CLI")
else
  for preset in native asan; do
    [ -x "$root/build/$preset/cli/zreplace-cli" ] && clis+=(--cli "$root/build/$preset/cli/zreplace-cli")
  done
fi
python3 "$root/tests/extra/faults.py" --quick --seed 7 "${clis[@]}"
