#!/usr/bin/env bash
# The folder known by what it is, not how it is spelled; runs that overlap,
# wait or are killed (see identity.py). ZR_CLI names another build.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
python3 "$root/tests/extra/identity.py" "${ZR_CLI:-$root/build/native/cli/zreplace-cli}"
