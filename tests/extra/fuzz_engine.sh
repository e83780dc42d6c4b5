#!/usr/bin/env bash
# Builds the fuzz targets of the line model, the streaming rewrite and the
# settings file with clang + libFuzzer (ASan and UBSan on) and runs each for
# a bounded time over its corpus; a crash, a sanitizer report or a broken
# property fails. FUZZ_SECONDS sets each target's time (default 8).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
build=${FUZZ_BUILD:-build/fuzz}
cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzz_linhas fuzz_reescrita fuzz_ini | tail -n 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The settings target writes its file where ZR_FUZZ_DIR says.
export ZR_FUZZ_DIR="$work"
status=0
for target in linhas reescrita ini; do
  mkdir -p "$work/$target"
  # New inputs go to a scratch folder, so the checked-in corpus stays as it
  # is; a failing input is kept in the build folder for replay.
  if ! "$build/tests/fuzz_$target" -max_total_time="${FUZZ_SECONDS:-8}" -max_len=4096 \
      -artifact_prefix="$build/$target-" "$work/$target" "tests/fuzz/corpus_$target" >"$work/$target.log" 2>&1; then
    status=1
    tail -n 40 "$work/$target.log"
  fi
  echo "fuzz_$target: $(grep -E '^Done [0-9]+ runs' "$work/$target.log" || echo 'no summary')"
done
exit $status
