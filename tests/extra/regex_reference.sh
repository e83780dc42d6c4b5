#!/usr/bin/env bash
# The regular expressions against Python's re on random patterns, lines and
# replacements (regex_reference.py). CASES sets how many patterns.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
driver=${ZR_REGEX_DRIVER:-$root/build/native/tests/zr_regex_driver}
python3 "$root/tests/extra/regex_reference.py" "$driver" --cases "${CASES:-4000}" --seed "${SEED:-7}"
