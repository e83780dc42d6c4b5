#!/usr/bin/env bash
# Builds the catalog reader's fuzz target with clang + libFuzzer and runs it
# for a bounded time over its corpus; a crash or a sanitizer report fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target fuzz_catalogs
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# New inputs go to a scratch folder, so the checked-in corpus stays as it is;
# a crashing input is kept in build/fuzz for replay.
build/fuzz/tests/fuzz_catalogs -max_total_time="${FUZZ_SECONDS:-20}" -max_len=4096 \
  -artifact_prefix=build/fuzz/catalogs- "$work" tests/fuzz/corpus_catalogs 2>&1 | tail -n 5
