#!/usr/bin/env bash
# Peak resident memory of zreplace-cli (and sd, sed for comparison) on one
# large file: bench/memory.sh [--gib N] [--cli PATH] [--work DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cli="$root/build/native/cli/zreplace-cli"
work="${TMPDIR:-/tmp}/zr-bench-memory"
gib=4
while [ $# -gt 0 ]; do
  case "$1" in
    --gib) gib=$2; shift ;;
    --cli) cli=$2; shift ;;
    --work) work=$2; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
mkdir -p "$work"
python3 - "$root" "$work/big.txt" "$gib" <<'PY'
import importlib.util, os, sys
spec = importlib.util.spec_from_file_location("corpus", os.path.join(sys.argv[1], "bench", "corpus.py"))
corpus = importlib.util.module_from_spec(spec); spec.loader.exec_module(corpus)
path, gib = sys.argv[2], int(sys.argv[3])
if not os.path.exists(path) or os.path.getsize(path) != gib << 30:
    corpus.write_a(path, gib << 30)
PY
peak() {
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {printf "%.1f MiB", $2/1024}'
}
echo "| file | tool | peak resident |"
echo "|---|---|---|"
echo "| ${gib} GiB | zreplace-cli | $(peak "$cli" --yes --no-backup --case-sensitive "$work" big.txt alpha omega) |"
